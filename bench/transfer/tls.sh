#!/usr/bin/env bash
# Result transfer over FTPS against plain FTP: the same folder of 20 files,
# 200 MB in all, fetched by the client library's ResultFetch from two zel-ftpd
# services on loopback over the same files, one plain and one requiring TLS
# (control and data connections), in alternating rounds of the same run.
# Prints each round, the best time of each and the ratio FTPS / plain.
#
# Usage: bench/transfer/tls.sh [BUILD_DIR]   (default: $ZEL_BUILD_DIR or ./build)
# Target: ratio <= 1.3. Exit status 1 when missed.
set -euo pipefail
# shellcheck source=bench/transfer/setup.sh
. "$(dirname "$0")/setup.sh"

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Two homes over one work folder: plain and TLS only.
for h in plain tls; do mkdir -p "$work/$h/param" "$work/$h/logs"; done
# The shared folder of WorkDirectories, and the one client folder fetched.
runs="$work/runs"
folder="$runs/20240301120000/1"
mkdir -p "$folder" "$work/out"
ln -s "$runs" "$work/plain/work"
ln -s "$runs" "$work/tls/work"
printf '[global]\r\nend global!\r\n' >"$work/plain/param/zel.ini"
printf '[global]\r\n[tls]\r\nmode=2\r\ncertfile=param/tls/cert.pem\r\nkeyfile=param/tls/key.pem\r\nend global!\r\n' \
  >"$work/tls/param/zel.ini"
bash "$root/scripts/make-cert.sh" "$work/tls" >/dev/null
names=()
for i in $(seq -w 1 $files); do
  head -c $((mb_per_file * 1024 * 1024)) /dev/urandom >"$folder/G${i}.doc"
  names+=("G${i}.doc")
done
printf 'bench-password\n' >"$work/pw"
chmod 600 "$work/pw"

free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
declare -A port
for h in plain tls; do
  port[$h]=$(free_port)
  "$root/scripts/zel-ftpd" --home "$work/$h" --address 127.0.0.1 --port "${port[$h]}" \
    --password-file "$work/pw" --log "$work/$h/logs/ftp.log" &
  pids+=($!)
  for _ in $(seq 100); do
    if (exec 3<>"/dev/tcp/127.0.0.1/${port[$h]}") 2>/dev/null; then break; fi
    sleep 0.1
  done
done

now() { date +%s.%N; }
min() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "" || b < a) print b; else print a }'; }
fetch() {  # fetch KIND: seconds
  rm -f "$work/out/"*
  local t0 t1
  t0=$(now)
  if [ "$1" = tls ]; then
    ZEL_BENCH_CAFILE="$work/tls/param/tls/cert.pem" "$build/bin/zel_bench_transfer" "${port[tls]}" \
      "$work/pw" '20240301120000\1' "$work/out" "${names[@]}" >/dev/null
  else
    "$build/bin/zel_bench_transfer" "${port[plain]}" "$work/pw" '20240301120000\1' "$work/out" \
      "${names[@]}" >/dev/null
  fi
  t1=$(now)
  for n in "${names[@]}"; do
    cmp -s "$folder/$n" "$work/out/$n" || { echo "$1 copy of $n differs" >&2; exit 1; }
  done
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }'
}

best_plain=""
best_tls=""
for r in $(seq "$rounds"); do
  p=$(fetch plain)
  t=$(fetch tls)
  echo "round $r: plain ${p} s, FTPS ${t} s"
  best_plain=$(min "$best_plain" "$p")
  best_tls=$(min "$best_tls" "$t")
done
echo "transfer of $files files, $((files * mb_per_file)) MB: plain ${best_plain} s, FTPS ${best_tls} s (best of $rounds)"
awk -v t="$best_tls" -v p="$best_plain" 'BEGIN {
  r = t / p; printf "ratio FTPS/plain: %.3f (target <= 1.3)\n", r; exit (r <= 1.3 ? 0 : 1) }'
