#!/usr/bin/env bash
# A throwaway PostgreSQL server for the ODBC tests, on 127.0.0.1 only.
#
#   pg_cluster.sh start STATE_DIR   creates a cluster in a fresh temporary
#                                   folder, starts it on a free loopback port
#                                   with its socket in that folder, and writes
#                                   STATE_DIR/port and STATE_DIR/datadir
#   pg_cluster.sh stop STATE_DIR    stops that server and removes its folder
#
# The servers refuse to run as root, so when started by root they run as the
# unprivileged "postgres" user. The login is user "varnook" with the password
# below (test data, used for nothing else), checked with scram-sha-256.
set -euo pipefail

readonly user=varnook
readonly password='pg;Pass{w0rd}'

source "$(dirname "${BASH_SOURCE[0]}")/fixture_lib.sh"

[[ $# -eq 2 ]] || usage
action=$1
state=$2

# Debian keeps the server programs out of PATH, in one folder per version.
bindir() {
  local dir
  dir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
  if [[ -z $dir || ! -x $dir/initdb ]]; then
    echo "PostgreSQL server programs not found (package postgresql)" >&2
    exit 1
  fi
  echo "$dir"
}

as_server_user() { as_user postgres "$@"; }

case $action in
  start)
    bin=$(bindir)
    mkdir -p "$state"
    if [[ -f $state/datadir ]]; then
      "$0" stop "$state" || true
    fi
    top=$(mktemp -d /tmp/varnook-pg-XXXXXX)
    chmod 700 "$top"
    if [[ $(id -u) -eq 0 ]]; then chown postgres: "$top"; fi
    printf '%s\n' "$password" > "$top/pwfile"
    if [[ $(id -u) -eq 0 ]]; then chown postgres: "$top/pwfile"; fi
    as_server_user "$bin/initdb" -D "$top/data" -U "$user" --pwfile="$top/pwfile" \
      -A scram-sha-256 -E UTF8 --locale=C.UTF-8 >"$top/initdb.log" 2>&1 ||
      { cat "$top/initdb.log" >&2; rm -rf "$top"; exit 1; }
    rm -f "$top/pwfile"
    started=0
    for attempt in 1 2 3 4 5; do
      port=$(free_port)
      if as_server_user "$bin/pg_ctl" -D "$top/data" -l "$top/server.log" -w -t 60 \
          -o "-p $port -k $top -c listen_addresses=127.0.0.1 -c fsync=off" start >/dev/null; then
        started=1
        break
      fi
    done
    if [[ $started -ne 1 ]]; then
      cat "$top/server.log" >&2 || true
      rm -rf "$top"
      exit 1
    fi
    echo "$port" > "$state/port"
    echo "$top" > "$state/datadir"
    ;;
  stop)
    [[ -f $state/datadir ]] || exit 0
    top=$(cat "$state/datadir")
    bin=$(bindir)
    if [[ -d $top/data ]]; then
      as_server_user "$bin/pg_ctl" -D "$top/data" -m fast -w -t 60 stop >/dev/null || true
    fi
    case $top in
      /tmp/varnook-pg-*) rm -rf "$top" ;;
    esac
    rm -f "$state/datadir" "$state/port"
    ;;
  *)
    usage
    ;;
esac
