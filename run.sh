#!/usr/bin/env bash
# Starts ZEL on the embedded defaults: installs what is missing, builds, lays
# out the sample home (./home, or $ZEL_HOME) when there is none, starts the FTP
# service beside it and then the server: the console when a display is there,
# headless otherwise.
#
# Headless, the console user is root; the password comes from $ZEL_PASSWORD or
# from the file $ZEL_PASSWORD_FILE (the sample home's root password is "zel").
# ZEL_PORT sets the server's port in the home's settings (section net),
# ZEL_FTP_PORT the FTP service's port.
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)

bash scripts/install-deps.sh

build=${ZEL_BUILD_DIR:-$root/build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$build" -j "$(nproc)"

home=${ZEL_HOME:-$root/home}
bash scripts/setup-home.sh "$home"

if [ -n "${ZEL_PORT:-}" ]; then
  case "$ZEL_PORT" in *[!0-9]*) echo "ZEL_PORT is no port: $ZEL_PORT" >&2; exit 2 ;; esac
  # port= of section [net], the file's other bytes (GBK, CR LF) kept.
  ini="$home/param/zel.ini"
  LC_ALL=C awk -v port="$ZEL_PORT" '
    /^\[/ { net = ($0 ~ /^\[net\]/) }
    net && /^port=/ { print "port=" port "\r"; next }
    { print }' "$ini" >"$ini.tmp$$"
  mv -f "$ini.tmp$$" "$ini"
fi

ftpd_pid=""
pwfile_made=""
if [ -x scripts/zel-ftpd ]; then
  ftp_port=()
  if [ -n "${ZEL_FTP_PORT:-}" ]; then ftp_port=(--port "$ZEL_FTP_PORT"); fi
  scripts/zel-ftpd --home "$home" "${ftp_port[@]}" >"$home/logs/ftpd.out" 2>&1 &
  ftpd_pid=$!
fi
cleanup() {
  if [ -n "$ftpd_pid" ]; then kill "$ftpd_pid" 2>/dev/null || true; fi
  if [ -n "$pwfile_made" ]; then rm -f "$pwfile_made"; fi
}
trap cleanup EXIT

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${ZEL_HEADLESS:-}" ] && "$build/bin/ZEL" --help 2>&1 | grep -q -- "--headless"; then
  if "$build/bin/ZEL" --help 2>&1 | grep -q "console"; then
    "$build/bin/ZEL" --home "$home"
    exit $?
  fi
fi

user=${ZEL_USER:-root}
pwfile=${ZEL_PASSWORD_FILE:-}
if [ -z "$pwfile" ]; then
  pwfile=$(mktemp)
  pwfile_made=$pwfile  # removed again when the script ends
  chmod 600 "$pwfile"
  printf '%s' "${ZEL_PASSWORD:-zel}" >"$pwfile"
fi
echo "ZEL: headless on $home (stop with Ctrl-C)"
"$build/bin/ZEL" --home "$home" --headless --user "$user" --password-file "$pwfile" &
zel_pid=$!
trap 'kill -TERM $zel_pid 2>/dev/null; wait $zel_pid; cleanup' INT TERM
wait $zel_pid
