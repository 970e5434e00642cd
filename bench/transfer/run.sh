#!/usr/bin/env bash
# Result transfer benchmark: a result folder of 20 files, 200 MB in all, is
# fetched from zel-ftpd on loopback by the client library's ResultFetch and by
# curl in active mode (PORT), in alternating rounds of the same run. Prints each
# round, the best time of each and the ratio library / curl (target <= 1.1).
#
# Usage: bench/transfer/run.sh [BUILD_DIR]   (default: $ZEL_BUILD_DIR or ./build)
set -euo pipefail
# shellcheck source=bench/transfer/setup.sh
. "$(dirname "$0")/setup.sh"

work=$(mktemp -d)
ftpd_pid=""
cleanup() {
  if [ -n "$ftpd_pid" ]; then kill "$ftpd_pid" 2>/dev/null || true; wait "$ftpd_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The served home, its work folder, and one client's result folder in it.
served="$work/served"
served_work="$served/work"
remote_dir="$served_work/20240301120000/1"
mkdir -p "$remote_dir" "$work/lib" "$work/curl"
names=()
for i in $(seq -w 1 $files); do
  name="G${i}.doc"
  head -c $((mb_per_file * 1024 * 1024)) /dev/urandom >"$remote_dir/$name"
  names+=("$name")
done
printf 'bench-password\n' >"$work/pw"
chmod 600 "$work/pw"

port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
"$root/scripts/zel-ftpd" --home "$served" --address 127.0.0.1 --port "$port" \
  --password-file "$work/pw" --log "$work/ftp.log" &
ftpd_pid=$!
for _ in $(seq 100); do
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then break; fi
  sleep 0.1
done

# curl gets the account from a netrc file, not from its command line.
printf 'machine 127.0.0.1 login zel password %s\n' "$(cat "$work/pw")" >"$work/netrc"
chmod 600 "$work/netrc"

now() { date +%s.%N; }
curl_args=()
for n in "${names[@]}"; do
  curl_args+=(-o "$work/curl/$n" "ftp://127.0.0.1:$port/20240301120000/1/$n")
done

best_lib=""
best_curl=""
min() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "" || b < a) print b; else print a }'; }
for r in $(seq "$rounds"); do
  rm -f "$work/lib/"* "$work/curl/"*
  t0=$(now)
  "$build/bin/zel_bench_transfer" "$port" "$work/pw" '20240301120000\1' "$work/lib" "${names[@]}" >/dev/null
  t1=$(now)
  curl -s -S -P - --disable-eprt --netrc-file "$work/netrc" "${curl_args[@]}"
  t2=$(now)
  lib=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')
  crl=$(awk -v a="$t1" -v b="$t2" 'BEGIN { printf "%.3f", b - a }')
  echo "round $r: library ${lib} s, curl ${crl} s"
  best_lib=$(min "$best_lib" "$lib")
  best_curl=$(min "$best_curl" "$crl")
done

for n in "${names[@]}"; do
  cmp -s "$remote_dir/$n" "$work/lib/$n" || { echo "library copy of $n differs" >&2; exit 1; }
  cmp -s "$remote_dir/$n" "$work/curl/$n" || { echo "curl copy of $n differs" >&2; exit 1; }
done

echo "transfer of $files files, $((files * mb_per_file)) MB: library ${best_lib} s, curl ${best_curl} s (best of $rounds)"
awk -v l="$best_lib" -v c="$best_curl" 'BEGIN { printf "ratio library/curl: %.3f (target <= 1.1)\n", l / c }'
