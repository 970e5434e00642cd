#!/usr/bin/env bash
# Builds and runs the template filling benchmark; prints the figures and the
# ratios against the baseline measured in the same run.
#   bench/fill/run.sh [BUILD_DIR] [fill_bench options]
set -euo pipefail
src="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-${ZEL_BUILD_DIR:-$src/build}}"
shift || true
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
ninja -C "$build" fill_bench >/dev/null
exec "$build/bin/fill_bench" "$@"
