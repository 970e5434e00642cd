# Sourced by the benchmark scripts: timing one command and the median of runs.
# Needs $work, a scratch folder of the caller's.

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
