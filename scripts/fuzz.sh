#!/usr/bin/env bash
# Builds the libFuzzer harnesses of fuzz/ with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each for SECONDS (default 10).
#   scripts/fuzz.sh [SECONDS] [HARNESS...]
# Each harness starts from its seeds in fuzz/corpus/NAME with the dictionary
# fuzz/NAME.dict when there is one; the corpus it grows is kept in
# $ZEL_FUZZ_BUILD_DIR/campaign/NAME/corpus (default build-fuzz), so a later
# run goes on from there, and its logs beside it. Exits 1 when a harness finds
# a fault (its input is left in the campaign folder as crash-*, leak-*,
# timeout-* or oom-*).
#   ZEL_FUZZ_JOBS     harnesses run at once (default 1)
#   ZEL_FUZZ_WORKERS  processes for each harness, sharing its corpus (default 1)
#   ZEL_FUZZ_RUNS     a harness stops once its processes have run this many
#                     inputs together (SECONDS still bounds it)
set -euo pipefail
# A relative ZEL_FUZZ_BUILD_DIR is taken from where the script was called.
[ -z "${ZEL_FUZZ_BUILD_DIR:-}" ] || ZEL_FUZZ_BUILD_DIR=$(realpath -m -- "$ZEL_FUZZ_BUILD_DIR")
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-10}
shift || true
build=${ZEL_FUZZ_BUILD_DIR:-$root/build-fuzz}
jobs=${ZEL_FUZZ_JOBS:-1}
workers=${ZEL_FUZZ_WORKERS:-1}
runs=${ZEL_FUZZ_RUNS:-}
all=(wire_server wire_client formulas sqltext profile users office result_files)
names=("$@")
[ ${#names[@]} -gt 0 ] || names=("${all[@]}")

mkdir -p "$build"
if ! { cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DZEL_FUZZ=ON &&
  ninja -C "$build" fuzzers; } >"$build/fuzz-build.log" 2>&1; then
  tail -n 30 "$build/fuzz-build.log" >&2
  echo "fuzz: the harnesses do not build" >&2
  exit 1
fi

# The largest input worth trying: what the format needs, so that a corpus
# that has grown does not make the fuzzer try ever longer inputs.
max_len() {
  case $1 in
    office) echo 32768 ;;  # a zip package with a few small parts
    sqltext) echo 3000 ;;  # an Item's SQL text field
    *) echo 4096 ;;        # a frame, a line, a settings file
  esac
}

run() {
  local name=$1 dir="$build/campaign/$1"
  # The corpus has a folder of its own: the fuzzer would take anything else
  # there (its logs) for inputs.
  mkdir -p "$dir/corpus"
  rm -f "$dir"/fuzz-*.log "$dir/last.log"
  local opts=(-max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -max_len="$(max_len "$name")"
    -artifact_prefix="$dir/" -print_final_stats=1)
  case $name in
    wire_*) opts+=(-dict="$root/fuzz/wire.dict") ;;
    *) [ -f "fuzz/$name.dict" ] && opts+=(-dict="$root/fuzz/$name.dict") ;;
  esac
  [ -z "$runs" ] || opts+=(-runs=$(((runs + workers - 1) / workers)))
  # Several workers each write fuzz-N.log in the campaign folder.
  [ "$workers" -le 1 ] || opts+=(-jobs="$workers" -workers="$workers")
  local ok=1
  (cd "$dir" && "$build/bin/fuzz_$name" "${opts[@]}" "$dir/corpus" "$root/fuzz/corpus/$name" \
    >"$dir/last.log" 2>&1) || ok=0
  local logs=("$dir/last.log")
  [ "$workers" -le 1 ] || logs=("$dir"/fuzz-*.log)
  if grep -qE '^==[0-9]+== ?ERROR|^SUMMARY: |Test unit written to' "${logs[@]}"; then ok=0; fi
  if [ $ok = 1 ]; then
    local total
    total=$(cat "${logs[@]}" | grep -o 'stat::number_of_executed_units: *[0-9]*' |
      awk '{ n += $2 } END { print n + 0 }')
    echo "fuzz $name: $total executions, clean"
  else
    echo "fuzz $name: FAULT, see $dir/last.log" >&2
    tail -n 30 "${logs[@]}" >&2
    return 1
  fi
}

# A harness starts as soon as one of those running has ended.
status=0
running=0
for name in "${names[@]}"; do
  if [ $running -ge "$jobs" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
  run "$name" &
  running=$((running + 1))
done
while [ $running -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done
exit $status
