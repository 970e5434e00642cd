#!/usr/bin/env bash
# PostgreSQL benchmark: a Run of one Item whose select reads ROWS rows x 5
# columns (text, integer, double precision) through psqlODBC's Unicode driver
# into the Group's result files (bench/fetch's program),
# against `psql -c "\copy (select ...) to /dev/null"` of the same select on the
# same server as the near-physical limit. The data source sets no cursor
# options: the connection's own defaults are measured. Also timed, to show
# what the driver alone costs: bench/pg's bare program (the same select over
# psqlODBC, its rows bound and fetched, nothing done with them) with the
# cursor options a connection sets by default and in the driver's default mode
# (the whole result in memory, its fastest). Runs are interleaved; each figure
# is the median of RUNS runs. Each is one whole process under /usr/bin/time;
# the previous run's result folder of ours is removed before it starts, and
# the records of its data file are counted after the last run. Prints the
# ratios and the peak memory of our run at a quarter of the rows and at all of
# them, and, for reference, our Run in the driver's default mode.
#
#   bench/pg/run.sh [BUILD_DIR]      (default: build beside the sources)
#   env: RUNS (5), ROWS (1000000), KEEP=1 keeps the work folder,
#        FETCH_SIZES="1000 10000 50000" also times those Fetch sizes,
#        ZEL_PG_HOST/PORT/USER/DB name a server; without ZEL_PG_PORT a private
#        one is started with scripts/pg-test-server.sh and stopped at the end.
#
# Target: ours / psql \copy <= 1.5 and peak memory flat (at all the rows at
# most 1.25 x at a quarter). Exit status 1 when missed.
set -euo pipefail

# shellcheck source=bench/timing.sh
. "$(dirname "$0")/../timing.sh"
bench_settings "${1:-}"
need_tools psql /usr/bin/time bc
cmake --build "$build" --target zel_bench_fetch zel_bench_pg_bare >/dev/null
bench=$build/bin/zel_bench_fetch
bare=$build/bin/zel_bench_pg_bare

work=$(mktemp -d "${TMPDIR:-/tmp}/zel-bench-pg.XXXXXX")
chmod 755 "$work"  # the private server runs as its own user
started=0
cleanup() {
  if [ "$started" = 1 ]; then bash "$root/scripts/pg-test-server.sh" stop "$work/pg"; fi
  if [ "${KEEP:-0}" != 1 ]; then rm -rf "$work"; fi
}
trap cleanup EXIT
if [ -z "${ZEL_PG_PORT:-}" ]; then
  bash "$root/scripts/pg-test-server.sh" start "$work/pg" >/dev/null
  started=1
  . "$work/pg/pg.env"
fi
host=${ZEL_PG_HOST:-127.0.0.1}
port=$ZEL_PG_PORT
user=${ZEL_PG_USER:-zel}
db=${ZEL_PG_DB:-zeltest}
out=$work/result
mkdir -p "$out"
psql_args=(-X -q -v ON_ERROR_STOP=1 -h "$host" -p "$port" -U "$user" "$db")

echo "making $rows rows in table zel_bench_pg on $host:$port ..."
PGOPTIONS='-c client_min_messages=warning' psql "${psql_args[@]}" \
  -c "drop table if exists zel_bench_pg" \
  -c "create table zel_bench_pg as select 'item' || i as name, i as qty,
    (i * 1.25)::double precision as price, 'note text ' || (i % 1000) as note, i % 97 as code
    from generate_series(1, $rows) i" \
  -c "vacuum analyze zel_bench_pg"

# data_source NAME [ATTRIBUTE...]: an odbc.ini entry for the server.
data_source() {
  local name=$1
  shift
  printf '[%s]\nDriver=PostgreSQL Unicode\nServername=%s\nPort=%s\nDatabase=%s\nUsername=%s\n' \
    "$name" "$host" "$port" "$db" "$user"
  printf '%s\n' "$@"
  echo
}
{
  data_source zel_bench_pg
  data_source zel_bench_pg_whole UseDeclareFetch=0
  for size in ${FETCH_SIZES:-}; do data_source "zel_bench_pg_$size" "Fetch=$size"; done
} >"$work/odbc.ini"
export ODBCINI=$work/odbc.ini
if [ -n "${ZEL_PG_PASSWORD:-}" ]; then export PGPASSWORD=$ZEL_PG_PASSWORD; fi
credentials="UID=$user;PWD=${ZEL_PG_PASSWORD:-}"
connect="DSN=zel_bench_pg;$credentials"
query="select name, qty, price, note, code from zel_bench_pg"

ours() {  # ours CONNECT QUERY: one run, its report line in ours.txt
  rm -rf "$out/home"
  "$bench" "$1" "$2" "$out" >"$work/ours.txt"
}

time_ours() {  # time_ours FILE CONNECT: one timed run of ours on the whole select
  rm -rf "$out/home"
  time_cmd "$1" "$bench" "$2" "$query" "$out"
}

# The driver alone with the cursor options a connection to psqlODBC gets when
# the user chose none, and in the driver's default mode.
bare_blocks="DSN=zel_bench_pg;UseDeclareFetch=1;Fetch=10000;$credentials"
bare_whole="DSN=zel_bench_pg;UseDeclareFetch=0;$credentials"

# A first read of a new table sets its rows' hint bits: not part of any run.
psql "${psql_args[@]}" -c "\\copy ($query) to /dev/null"
for f in ours psql bare barewhole; do : >"$work/$f.t"; done
for _ in $(seq "$runs"); do
  time_ours "$work/ours.t" "$connect"
  time_cmd "$work/psql.t" psql "${psql_args[@]}" -c "\\copy ($query) to /dev/null"
  time_cmd "$work/bare.t" "$bare" "$bare_blocks" "$query"
  time_cmd "$work/barewhole.t" "$bare" "$bare_whole" "$query"
done
o=$(median "$work/ours.t" 1)
p=$(median "$work/psql.t" 1)
b=$(median "$work/bare.t" 1)
bw=$(median "$work/barewhole.t" 1)
ratio=$(echo "$o / $p" | bc -l)
echo
echo "== $rows rows x 5 columns, median of $runs runs"
printf '  ours (a Run of the Item, its result files):    %6.2f s  peak RSS %7d KB\n' "$o" "$(median "$work/ours.t" 2)"
printf '  psql \\copy > /dev/null:                        %6.2f s  peak RSS %7d KB\n' "$p" "$(median "$work/psql.t" 2)"
printf '  bare psqlODBC fetch, blocks of 10000 rows:     %6.2f s  peak RSS %7d KB\n' "$b" "$(median "$work/bare.t" 2)"
printf '  bare psqlODBC fetch, whole result in memory:   %6.2f s  peak RSS %7d KB\n' "$bw" "$(median "$work/barewhole.t" 2)"

# Our Run in the driver's default mode, once, for reference.
time_ours "$work/whole.t" "DSN=zel_bench_pg_whole;$credentials"
printf '  ours, driver default mode (whole result):      %6.2f s  peak RSS %7d KB\n' $(tail -n 1 "$work/whole.t")

for size in ${FETCH_SIZES:-}; do
  : >"$work/fetch.t"
  for _ in $(seq "$runs"); do
    time_ours "$work/fetch.t" "DSN=zel_bench_pg_$size;$credentials"
  done
  printf '  ours, Fetch=%-8d                           %6.2f s  peak RSS %7d KB\n' "$size" \
    "$(median "$work/fetch.t" 1)" "$(median "$work/fetch.t" 2)"
done

# Peak memory of our run at a quarter of the rows and at all of them.
ours "$connect" "$query limit $quarter"
rss_q=$(sed -n 's/.*peak_rss_kb=\([0-9]*\).*/\1/p' "$work/ours.txt")
ours "$connect" "$query"
rss_all=$(sed -n 's/.*peak_rss_kb=\([0-9]*\).*/\1/p' "$work/ours.txt")
records=$(tr -cd '\n' <"$(sed -n 's/.* data=\(.*\)$/\1/p' "$work/ours.txt")" | wc -c)
if [ "$records" != "$rows" ]; then
  echo "error: the data file holds $records records, not $rows" >&2
  exit 1
fi
echo
printf '  peak RSS ours: %d KB at %d rows, %d KB at %d rows (ratio %.2f)\n' \
  "$rss_q" "$quarter" "$rss_all" "$rows" "$(echo "$rss_all / $rss_q" | bc -l)"
printf '  ratio ours / psql \\copy: %.2f\n' "$ratio"
printf '  ratio ours / bare psqlODBC fetch: %.2f\n' "$(echo "$o / $b" | bc -l)"
printf '  ratio bare psqlODBC fetch / psql \\copy: %.2f in blocks, %.2f whole\n' \
  "$(echo "$b / $p" | bc -l)" "$(echo "$bw / $p" | bc -l)"

echo
if (($(echo "$ratio <= 1.5" | bc -l))) && (($(echo "$rss_all <= $rss_q * 1.25" | bc -l))); then
  echo "target met: ours / psql \\copy $(printf '%.2f' "$ratio") <= 1.5, peak memory flat"
  exit 0
fi
echo "target missed: ours / psql \\copy $(printf '%.2f' "$ratio") (target <= 1.5), peak RSS $rss_q KB -> $rss_all KB"
exit 1
