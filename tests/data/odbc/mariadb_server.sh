#!/usr/bin/env bash
# A throwaway MariaDB server for the ODBC tests, on 127.0.0.1 only.
#
#   mariadb_server.sh start STATE_DIR   creates a data folder in a fresh
#                                       temporary folder, starts the server on
#                                       a free loopback port with its socket in
#                                       that folder, and writes STATE_DIR/port,
#                                       STATE_DIR/datadir and STATE_DIR/client.cnf
#                                       (the mariadb client's settings for the
#                                       test login: --defaults-file=...)
#   mariadb_server.sh stop STATE_DIR    stops that server and removes its folder
#
# The server runs as an unprivileged user: the "mysql" user when started by
# root, else the caller. Nothing of the machine's own MariaDB set-up is read
# (--no-defaults). The login is user "varnook" from 127.0.0.1 with the
# password below (test data, used for nothing else); root logs in only on
# the private socket.
set -euo pipefail

readonly user=varnook
readonly password='my;Pass{w0rd}=x'

source "$(dirname "${BASH_SOURCE[0]}")/fixture_lib.sh"

[[ $# -eq 2 ]] || usage
action=$1
state=$2

as_server_user() { as_user mysql "$@"; }

for program in /usr/sbin/mariadbd /usr/bin/mariadb-install-db /usr/bin/mariadb /usr/bin/mariadb-admin; do
  if [[ ! -x $program ]]; then
    echo "$program not found (packages mariadb-server, mariadb-client)" >&2
    exit 1
  fi
done

stop_server() {
  local top=$1
  if [[ -f $top/server.pid ]]; then
    local pid
    pid=$(cat "$top/server.pid")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 100); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || true
  fi
}

case $action in
  start)
    mkdir -p "$state"
    if [[ -f $state/datadir ]]; then
      "$0" stop "$state" || true
    fi
    top=$(mktemp -d /tmp/varnook-mariadb-XXXXXX)
    chmod 700 "$top"
    if [[ $(id -u) -eq 0 ]]; then chown mysql: "$top"; fi
    # Its temporary files go in its own folder too: two servers set up at
    # once must not meet in /tmp.
    mkdir "$top/tmp"
    if [[ $(id -u) -eq 0 ]]; then chown mysql: "$top/tmp"; fi
    as_server_user /usr/bin/mariadb-install-db --no-defaults --datadir="$top/data" --tmpdir="$top/tmp" \
      --auth-root-authentication-method=normal --skip-test-db --skip-name-resolve \
      >"$top/install.log" 2>&1 || { cat "$top/install.log" >&2; rm -rf "$top"; exit 1; }
    started=0
    for attempt in 1 2 3 4 5; do
      port=$(free_port)
      rm -f "$top/server.pid"
      as_server_user /usr/sbin/mariadbd --no-defaults --datadir="$top/data" --tmpdir="$top/tmp" --socket="$top/socket" \
        --port="$port" --bind-address=127.0.0.1 --skip-name-resolve --pid-file="$top/server.pid" \
        --log-error="$top/server.log" --max-allowed-packet=64M --innodb-buffer-pool-size=64M \
        --innodb-flush-log-at-trx-commit=0 --innodb-doublewrite=0 --skip-log-bin \
        --character-set-server=utf8mb4 --collation-server=utf8mb4_bin </dev/null >/dev/null 2>&1 &
      for _ in $(seq 1 300); do
        if /usr/bin/mariadb-admin --no-defaults --socket="$top/socket" -uroot ping >/dev/null 2>&1; then
          started=1
          break
        fi
        kill -0 $! 2>/dev/null || break
        sleep 0.1
      done
      [[ $started -eq 1 ]] && break
      stop_server "$top"
    done
    if [[ $started -ne 1 ]]; then
      cat "$top/server.log" >&2 || true
      rm -rf "$top"
      exit 1
    fi
    /usr/bin/mariadb --no-defaults --socket="$top/socket" -uroot <<SQL
CREATE USER '$user'@'127.0.0.1' IDENTIFIED BY '$password';
GRANT ALL PRIVILEGES ON *.* TO '$user'@'127.0.0.1';
SQL
    (umask 077 && printf '[client]\nhost=127.0.0.1\nport=%s\nuser=%s\npassword="%s"\nmax-allowed-packet=1G\n' \
      "$port" "$user" "$password" > "$state/client.cnf")
    echo "$port" > "$state/port"
    echo "$top" > "$state/datadir"
    ;;
  stop)
    [[ -f $state/datadir ]] || exit 0
    top=$(cat "$state/datadir")
    stop_server "$top"
    case $top in
      /tmp/varnook-mariadb-*) rm -rf "$top" ;;
    esac
    rm -f "$state/datadir" "$state/port" "$state/client.cnf"
    ;;
  *)
    usage
    ;;
esac
