#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for tests and the benchmark.
#   pg-cluster.sh start STATE_FILE   initdb + start on 127.0.0.1; STATE_FILE gets the URI, then the folder
#   pg-cluster.sh stop STATE_FILE    stops it and removes its folder
# initdb refuses to run as root, so as root the cluster belongs to the postgres user.
set -euo pipefail
BIN=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
[[ -x $BIN/initdb ]] || { echo "PostgreSQL server binaries not found (Debian package postgresql)" >&2; exit 1; }
as_owner() { if [[ $(id -u) -eq 0 ]]; then runuser -u postgres -- "$@"; else "$@"; fi; }

start() {
  local state=$1 dir port
  dir=$(mktemp -d /tmp/kivo-pg-XXXXXX)
  chmod 0755 "$dir"
  [[ $(id -u) -eq 0 ]] && chown postgres "$dir"
  as_owner "$BIN/initdb" -D "$dir/data" -A trust -U kivo >"$dir/initdb.log" 2>&1 ||
    { cat "$dir/initdb.log" >&2; exit 1; }
  for _ in 1 2 3 4 5; do
    port=$((20000 + RANDOM % 40000))
    if as_owner "$BIN/pg_ctl" -D "$dir/data" -w -t 120 -l "$dir/server.log" \
      -o "-p $port -k $dir -c listen_addresses=127.0.0.1 -c max_connections=200" start >/dev/null; then
      printf 'postgresql://kivo@127.0.0.1:%s/postgres\n%s\n' "$port" "$dir" >"$state"
      return 0
    fi
  done
  cat "$dir/server.log" >&2
  exit 1
}

stop() {
  local state=$1 dir
  [[ -f $state ]] || return 0
  dir=$(sed -n 2p "$state")
  as_owner "$BIN/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null || true
  rm -rf "$dir" "$state"
}

case ${1:-} in
  start) start "$2" ;;
  stop) stop "$2" ;;
  *) echo "usage: $0 start|stop STATE_FILE" >&2; exit 2 ;;
esac
