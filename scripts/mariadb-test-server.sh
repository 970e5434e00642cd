#!/usr/bin/env bash
# A private MariaDB server on loopback for the integration tests.
#   scripts/mariadb-test-server.sh start [DIR]   starts it (prints export lines, also in DIR/mariadb.env)
#   scripts/mariadb-test-server.sh stop  [DIR]
# DIR defaults to build/mariadb. The server listens on 127.0.0.1 at a free
# port, lets user "zel" in without a password and holds the database
# "zeltest" in utf8mb4.
set -euo pipefail

. "$(dirname "$0")/test-server-common.sh"
test_server_args mariadb "$@"
for tool in mariadbd mariadb-install-db mariadb-admin mariadb; do
  if ! command -v "$tool" >/dev/null && [ ! -x "/usr/sbin/$tool" ]; then
    echo "mariadb-test-server: $tool is not installed (mariadb-server)" >&2
    exit 1
  fi
done
mariadbd=$(command -v mariadbd || echo /usr/sbin/mariadbd)
sock=$dir/mysqld.sock

# The server refuses to run as root unless told which user it runs as.
user_opt=()
if [ "$(id -u)" -eq 0 ]; then user_opt=(--user=root); fi

ping_server() {
  mariadb-admin --no-defaults --socket="$sock" -u root ping >/dev/null 2>&1
}

case "$cmd" in
  start)
    if [ -f "$dir/mariadb.env" ] && [ -S "$sock" ] && ping_server; then
      cat "$dir/mariadb.env"; exit 0
    fi
    if [ -f "$dir/mariadbd.pid" ]; then
      kill "$(cat "$dir/mariadbd.pid")" 2>/dev/null || true
      sleep 1
    fi
    rm -rf "$dir"
    mkdir -p "$dir"
    mariadb-install-db --no-defaults "${user_opt[@]}" --datadir="$dir/data" \
      --auth-root-authentication-method=normal --skip-test-db >"$dir/install.log" 2>&1
    port=$(free_port)
    "$mariadbd" --no-defaults "${user_opt[@]}" --datadir="$dir/data" --socket="$sock" \
      --port="$port" --bind-address=127.0.0.1 --pid-file="$dir/mariadbd.pid" \
      --log-error="$dir/server.log" --character-set-server=utf8mb4 \
      --collation-server=utf8mb4_unicode_ci --skip-name-resolve --innodb-buffer-pool-size=16M \
      >/dev/null 2>&1 &
    for _ in $(seq 100); do
      if ping_server; then break; fi
      sleep 0.1
    done
    if ! ping_server; then
      echo "mariadb-test-server: the server did not start; see $dir/server.log" >&2
      exit 1
    fi
    mariadb --no-defaults --socket="$sock" -u root <<SQL
CREATE DATABASE zeltest CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci;
CREATE USER 'zel'@'127.0.0.1' IDENTIFIED BY '';
CREATE USER 'zel'@'localhost' IDENTIFIED BY '';
GRANT ALL ON zeltest.* TO 'zel'@'127.0.0.1';
GRANT ALL ON zeltest.* TO 'zel'@'localhost';
SQL
    write_env "$dir/mariadb.env" ZEL_MARIADB "$port"
    ;;
  stop)
    if [ -f "$dir/mariadbd.pid" ]; then
      pid=$(cat "$dir/mariadbd.pid")
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 100); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
      done
    fi
    ;;
  *)
    test_server_usage
    ;;
esac
