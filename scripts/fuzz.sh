#!/usr/bin/env bash
# Builds the libFuzzer harnesses of fuzz/ with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each for SECONDS (default 10).
#   scripts/fuzz.sh [SECONDS] [HARNESS...]
# Each harness starts from its seeds in fuzz/corpus/NAME with the dictionary
# fuzz/NAME.dict when there is one; what it finds is kept in
# $ZEL_FUZZ_BUILD_DIR/campaign/NAME (default build-fuzz), so a later run goes
# on from there. Exits 1 when a harness finds a fault (its input is left in
# the campaign folder as crash-*, leak-*, timeout-* or oom-*).
# ZEL_FUZZ_JOBS harnesses run at once (default 1).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
shift || true
build=${ZEL_FUZZ_BUILD_DIR:-$(pwd)/build-fuzz}
jobs=${ZEL_FUZZ_JOBS:-1}
all=(wire_server wire_client formulas sqltext profile users office result_files)
names=("$@")
[ ${#names[@]} -gt 0 ] || names=("${all[@]}")

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DZEL_FUZZ=ON >/dev/null
ninja -C "$build" fuzzers >/dev/null

run() {
  local name=$1 dir="$build/campaign/$1"
  mkdir -p "$dir"
  local dict=()
  case $name in
    wire_*) dict=(-dict=fuzz/wire.dict) ;;
    *) [ -f "fuzz/$name.dict" ] && dict=(-dict="fuzz/$name.dict") ;;
  esac
  if "$build/bin/fuzz_$name" "${dict[@]}" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 \
      -artifact_prefix="$dir/" -print_final_stats=1 "$dir" "fuzz/corpus/$name" \
      >"$dir/last.log" 2>&1; then
    echo "fuzz $name: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$dir/last.log" | grep -o '[0-9]*$') executions, clean"
  else
    echo "fuzz $name: FAULT, see $dir/last.log" >&2
    tail -n 30 "$dir/last.log" >&2
    return 1
  fi
}

status=0
pids=()
for name in "${names[@]}"; do
  run "$name" &
  pids+=($!)
  if [ ${#pids[@]} -ge "$jobs" ]; then
    wait "${pids[0]}" || status=1
    pids=("${pids[@]:1}")
  fi
done
for p in "${pids[@]}"; do wait "$p" || status=1; done
exit $status
