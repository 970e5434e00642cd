#!/usr/bin/env bash
# Builds and runs the run benchmark; prints the figures and the ratios
# (bench/run/bench_run.cpp says what is timed).
#   bench/run/run.sh [BUILD_DIR]      env: RUNS (5) runs of each measure
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-${ZEL_BUILD_DIR:-$root/build}}
[ -f "$build/build.ninja" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$build" bench_run >/dev/null
"$build/bin/bench_run"
