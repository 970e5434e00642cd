#!/usr/bin/env bash
# Fetch benchmark: a Run of one Item whose select reads ROWS rows x 5 columns
# (text, integer, real) from an SQLite file through the SQLite3 ODBC driver
# into the Group's data file and its companion, against `sqlite3 -csv` reading
# the same select from the same file into /dev/null (the near-physical
# limit), and unixODBC's `isql -b` fetching it on the same data source. Runs
# are interleaved; each figure is the median of RUNS runs. Prints the ratios
# and the peak memory of our run at a quarter of the rows and at all of them.
#
# What is timed, for each of the three: one whole process under /usr/bin/time
# (start, connection, the select, writing, exit). Ours is zel_bench_fetch:
# making the home's few setting files, the console Run of its one Item, and
# the report line; the previous run's result folder is removed before the
# process starts and the records of the data file are counted after it ends,
# both outside the timed process.
#
#   bench/fetch/run.sh [BUILD_DIR]      (default: build beside the sources)
#   env: RUNS (5), ROWS (1000000), KEEP=1 keeps the work folder
#
# The same measure runs again on a table of the same shape whose two text
# columns hold Chinese text (the database's UTF-8, read through the wide
# interface and written as GBK).
#
# Target: ours / sqlite3 -csv <= 1.4 with flat peak memory, and the Chinese
# table's ratio within 1.2x of the ASCII one. The figures against isql follow
# on a second line. Exit status 1 when missed.
# The data source streams rows (StepAPI=1); the driver's default mode loads
# the whole result first, which is also measured and printed for reference.
set -euo pipefail

# shellcheck source=bench/timing.sh
. "$(dirname "$0")/../timing.sh"
bench_settings "${1:-}"
need_tools sqlite3 isql /usr/bin/time
cmake --build "$build" --target zel_bench_fetch >/dev/null
bench=$build/bin/zel_bench_fetch

work=$(mktemp -d "${TMPDIR:-/tmp}/zel-bench-fetch.XXXXXX")
if [ "${KEEP:-0}" != 1 ]; then trap 'rm -rf "$work"' EXIT; fi
db=$work/bench.db
out=$work/run
mkdir -p "$out"
echo "load: $(uptime)"

echo "making $rows rows in $db ..."
sqlite3 "$db" "create table t(name text, qty integer, price real, note text, code integer);
  with recursive c(i) as (select 1 union all select i + 1 from c where i < $rows)
  insert into t select 'item' || i, i, i * 1.25, 'note text ' || (i % 1000), i % 97 from c;
  create table tc(name text, qty integer, price real, note text, code integer);
  with recursive c(i) as (select 1 union all select i + 1 from c where i < $rows)
  insert into tc select '华东商品' || i, i, i * 1.25, '备注文字 ' || (i % 1000), i % 97 from c;"

cat >"$work/odbc.ini" <<EOF
[zel_bench]
Driver=SQLite3
Database=$db
Timeout=5000
StepAPI=1

[zel_bench_default]
Driver=SQLite3
Database=$db
Timeout=5000
EOF
export ODBCINI=$work/odbc.ini
query="select name, qty, price, note, code from t"
query_cn="select name, qty, price, note, code from tc"

ours() {  # ours DSN QUERY: one run, its report line in ours.txt
  rm -rf "$out/home"
  "$bench" "DSN=$1;UID=;PWD=" "$2" "$out" >"$work/ours.txt"
}

check_records() {  # the last run's data file holds one record per row
  local run_home=$out/home files n
  # The one WorkDirectory of the Run (work/<time>/local).
  files=("$run_home"/work*/*/local/benchdatafmt.txt)
  n=$(tr -cd '\n' <"${files[0]}" | wc -c)
  if [ "$n" != "$rows" ]; then
    echo "error: the data file holds $n records, not $rows" >&2
    exit 1
  fi
  rm -rf "$out/home"
}

measure() {  # measure DSN LABEL [QUERY]: sets ratio (ours / sqlite3 -csv) and ratio_isql
  local dsn=$1 label=$2 query=${3:-$query}
  echo "$query" >"$work/query.sql"
  : >"$work/ours.t"
  : >"$work/isql.t"
  : >"$work/csv.t"
  for _ in $(seq "$runs"); do
    rm -rf "$out/home"
    time_cmd "$work/ours.t" "$bench" "DSN=$dsn;UID=;PWD=" "$query" "$out"
    time_cmd "$work/isql.t" isql -b "$dsn" <"$work/query.sql"
    time_cmd "$work/csv.t" sqlite3 -csv "$db" "$query"
  done
  check_records
  local o i c
  o=$(median "$work/ours.t" 1)
  i=$(median "$work/isql.t" 1)
  c=$(median "$work/csv.t" 1)
  echo
  echo "== $label (data source $dsn), $rows rows x 5 columns, median of $runs runs"
  printf '  ours (a Run of one Item, data + companion files): %6.2f s  peak RSS %7d KB\n' "$o" "$(median "$work/ours.t" 2)"
  printf '  sqlite3 -csv > /dev/null:                          %6.2f s  peak RSS %7d KB\n' "$c" "$(median "$work/csv.t" 2)"
  printf '  isql -b > /dev/null:                               %6.2f s  peak RSS %7d KB\n' "$i" "$(median "$work/isql.t" 2)"
  printf '  ratio ours / sqlite3 -csv: %.2f\n' "$(echo "$o / $c" | bc -l)"
  printf '  ratio ours / isql:         %.2f\n' "$(echo "$o / $i" | bc -l)"
  ratio=$(echo "$o / $c" | bc -l)
  ratio_isql=$(echo "$o / $i" | bc -l)
}

measure zel_bench_default "driver default mode (the driver loads the whole result first)"
ratio_default=$ratio
ratio_default_isql=$ratio_isql
measure zel_bench "Chinese text columns, streaming data source" "$query_cn"
ratio_cn=$ratio
ratio_cn_isql=$ratio_isql
measure zel_bench "streaming data source"

# Peak memory of our run at a quarter of the rows and at all of them.
ours zel_bench "$query limit $quarter"
rss_q=$(sed -n 's/.*peak_rss_kb=\([0-9]*\).*/\1/p' "$work/ours.txt")
ours zel_bench "$query"
rss_all=$(sed -n 's/.*peak_rss_kb=\([0-9]*\).*/\1/p' "$work/ours.txt")
bytes=$(sed -n 's/.*bytes=\([0-9]*\).*/\1/p' "$work/ours.txt")
echo
printf '  peak RSS ours: %d KB at %d rows, %d KB at %d rows (ratio %.2f)\n' \
  "$rss_q" "$quarter" "$rss_all" "$rows" "$(echo "$rss_all / $rss_q" | bc -l)"
printf '  result files written per run: %d MB\n' $((bytes / 1048576))
printf '  ours / sqlite3 -csv, ASCII text: %.2f   Chinese text: %.2f   (Chinese / ASCII %.2f)   driver default mode: %.2f\n' \
  "$ratio" "$ratio_cn" "$(echo "$ratio_cn / $ratio" | bc -l)" "$ratio_default"
printf '  ours / isql,         ASCII text: %.2f   Chinese text: %.2f   driver default mode: %.2f\n' \
  "$ratio_isql" "$ratio_cn_isql" "$ratio_default_isql"

echo
missed=0
if (($(echo "$ratio <= 1.4" | bc -l))) && (($(echo "$rss_all <= $rss_q * 1.25" | bc -l))); then
  echo "target met: ours / sqlite3 -csv $(printf '%.2f' "$ratio") <= 1.4, peak memory flat"
else
  echo "target missed: ours / sqlite3 -csv $(printf '%.2f' "$ratio") (target 1.4), peak RSS $rss_q KB -> $rss_all KB"
  missed=1
fi
if (($(echo "$ratio_cn <= $ratio * 1.2" | bc -l))); then
  echo "target met: Chinese text ours / sqlite3 -csv $(printf '%.2f' "$ratio_cn"), within 1.2x of ASCII"
else
  echo "target missed: Chinese text ours / sqlite3 -csv $(printf '%.2f' "$ratio_cn") (ASCII $(printf '%.2f' "$ratio"))"
  missed=1
fi
echo "isql: ours / isql $(printf '%.2f' "$ratio_isql") (ASCII), $(printf '%.2f' "$ratio_cn_isql") (Chinese)"
exit $missed
