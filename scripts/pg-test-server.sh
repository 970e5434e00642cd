#!/usr/bin/env bash
# A private PostgreSQL server on loopback for the integration tests.
#   scripts/pg-test-server.sh start [DIR]   starts it (prints export lines, also in DIR/pg.env)
#   scripts/pg-test-server.sh stop  [DIR]
# DIR defaults to build/pg. The server trusts local connections of user "zel"
# and holds the database "zeltest".
set -euo pipefail

. "$(dirname "$0")/test-server-common.sh"
test_server_args pg "$@"
bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
if [ -z "$bindir" ]; then
  echo "pg-test-server: PostgreSQL is not installed" >&2
  exit 1
fi

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

case "$cmd" in
  start)
    if [ -f "$dir/pg.env" ] && [ -f "$dir/data/postmaster.pid" ]; then
      . "$dir/pg.env"
      if as_owner "$bindir/pg_isready" -h 127.0.0.1 -p "$ZEL_PG_PORT" -q; then
        cat "$dir/pg.env"; exit 0
      fi
    fi
    rm -rf "$dir"
    mkdir -p "$dir"
    if [ "$(id -u)" -eq 0 ]; then chown postgres "$dir"; fi
    as_owner "$bindir/initdb" -D "$dir/data" -A trust -U zel -E UTF8 >"$dir/initdb.log" 2>&1
    port=$(free_port)
    as_owner "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" \
      -o "-k $dir -p $port -h 127.0.0.1" -w start >/dev/null
    as_owner "$bindir/createdb" -h 127.0.0.1 -p "$port" -U zel zeltest
    write_env "$dir/pg.env" ZEL_PG "$port"
    ;;
  stop)
    if [ -d "$dir/data" ]; then
      as_owner "$bindir/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
    fi
    ;;
  *)
    test_server_usage
    ;;
esac
