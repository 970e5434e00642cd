# Sourced by the benchmark scripts: the settings of a row benchmark, timing
# one command and the median of runs. time_cmd needs $work, a scratch folder
# of the caller's.

# bench_settings [BUILD_DIR]: sets root (the sources), build (BUILD_DIR, else
# $ZEL_BUILD_DIR, else build beside the sources), runs ($RUNS, default 5),
# rows ($ROWS, default 1000000) and quarter (a quarter of rows).
# shellcheck disable=SC2034  # the caller reads them
bench_settings() {
  root=$(cd "$(dirname "$0")/../.." && pwd)
  build=${1:-${ZEL_BUILD_DIR:-$root/build}}
  runs=${RUNS:-5}
  rows=${ROWS:-1000000}
  quarter=$((rows / 4))
}

# need_tools TOOL...: exits 2 naming the first TOOL that is not installed.
need_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 2; }
  done
}

# time_cmd OUTFILE CMD...: appends "seconds peak_kb" of one run to OUTFILE.
time_cmd() {
  local file=$1
  shift
  /usr/bin/time -o "$work/time.txt" -f "%e %M" "$@" >/dev/null
  tail -n 1 "$work/time.txt" >>"$file"
}

median() {  # median of column $2 of file $1
  awk -v c="$2" '{print $c}' "$1" | sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'
}
