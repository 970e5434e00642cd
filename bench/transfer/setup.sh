# Sourced by the transfer benchmarks: the build folder (first argument, else
# $ZEL_BUILD_DIR, else ./build), the benchmark program built in it, the round
# count and the size of the result folder.
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-${ZEL_BUILD_DIR:-$root/build}}
rounds=${ZEL_BENCH_ROUNDS:-3}
files=20
mb_per_file=10

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
ninja -C "$build" zel_bench_transfer >/dev/null
