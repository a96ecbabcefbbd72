# What the throwaway-server scripts of the ODBC tests share (sourced by
# pg_cluster.sh and mariadb_server.sh).

usage() {
  echo "usage: $0 start|stop STATE_DIR" >&2
  exit 2
}

# Runs a command as the unprivileged user $1 when this runs as root (the
# servers refuse to run as root), else as the caller.
as_user() {
  local account=$1
  shift
  if [[ $(id -u) -eq 0 ]]; then
    runuser -u "$account" -- "$@"
  else
    "$@"
  fi
}

free_port() {
  /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
