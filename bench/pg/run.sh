#!/usr/bin/env bash
# PostgreSQL benchmark: a Run of one Item whose select reads ROWS rows x 5
# columns (text, integer, double precision) through psqlODBC's Unicode driver
# into the Group's result files (bench/fetch's program),
# against `psql -c "\copy (select ...) to /dev/null"` of the same select on the
# same server as the near-physical limit. The data source sets no cursor
# options: the connection's own defaults are measured. Runs are interleaved;
# each figure is the median of RUNS runs. Prints the ratio and the peak memory
# of our run at a quarter of the rows and at all of them, and, for reference,
# the driver's default mode (the whole result in memory).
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

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-${ZEL_BUILD_DIR:-$root/build}}
runs=${RUNS:-5}
rows=${ROWS:-1000000}
quarter=$((rows / 4))

for tool in psql /usr/bin/time bc; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 2; }
done
cmake --build "$build" --target zel_bench_fetch >/dev/null
bench=$build/bin/zel_bench_fetch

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

# shellcheck source=bench/timing.sh
. "$(dirname "$0")/../timing.sh"

ours() {  # ours CONNECT QUERY: one run, its report line in ours.txt
  "$bench" "$1" "$2" "$out" >"$work/ours.txt"
}

# A first read of a new table sets its rows' hint bits: not part of any run.
psql "${psql_args[@]}" -c "\\copy ($query) to /dev/null"
: >"$work/ours.t"
: >"$work/psql.t"
for _ in $(seq "$runs"); do
  time_cmd "$work/ours.t" "$bench" "$connect" "$query" "$out"
  time_cmd "$work/psql.t" psql "${psql_args[@]}" -c "\\copy ($query) to /dev/null"
done
o=$(median "$work/ours.t" 1)
p=$(median "$work/psql.t" 1)
ratio=$(echo "$o / $p" | bc -l)
echo
echo "== $rows rows x 5 columns, median of $runs runs"
printf '  ours (a Run of the Item, its result files):    %6.2f s  peak RSS %7d KB\n' "$o" "$(median "$work/ours.t" 2)"
printf '  psql \\copy > /dev/null:                        %6.2f s  peak RSS %7d KB\n' "$p" "$(median "$work/psql.t" 2)"

# The driver's default mode, once, for reference.
time_cmd "$work/whole.t" "$bench" "DSN=zel_bench_pg_whole;$credentials" "$query" "$out"
printf '  driver default mode (whole result in memory):  %6.2f s  peak RSS %7d KB\n' $(tail -n 1 "$work/whole.t")

for size in ${FETCH_SIZES:-}; do
  : >"$work/fetch.t"
  for _ in $(seq "$runs"); do
    time_cmd "$work/fetch.t" "$bench" "DSN=zel_bench_pg_$size;$credentials" "$query" "$out"
  done
  printf '  Fetch=%-8d                                  %6.2f s  peak RSS %7d KB\n' "$size" \
    "$(median "$work/fetch.t" 1)" "$(median "$work/fetch.t" 2)"
done

# Peak memory of our run at a quarter of the rows and at all of them.
ours "$connect" "$query limit $quarter"
rss_q=$(sed -n 's/.*peak_rss_kb=\([0-9]*\).*/\1/p' "$work/ours.txt")
ours "$connect" "$query"
rss_all=$(sed -n 's/.*peak_rss_kb=\([0-9]*\).*/\1/p' "$work/ours.txt")
echo
printf '  peak RSS ours: %d KB at %d rows, %d KB at %d rows (ratio %.2f)\n' \
  "$rss_q" "$quarter" "$rss_all" "$rows" "$(echo "$rss_all / $rss_q" | bc -l)"
printf '  ratio ours / psql \\copy: %.2f\n' "$ratio"

echo
if (($(echo "$ratio <= 1.5" | bc -l))) && (($(echo "$rss_all <= $rss_q * 1.25" | bc -l))); then
  echo "target met: ours / psql \\copy $(printf '%.2f' "$ratio") <= 1.5, peak memory flat"
  exit 0
fi
echo "target missed: ours / psql \\copy $(printf '%.2f' "$ratio") (target <= 1.5), peak RSS $rss_q KB -> $rss_all KB"
exit 1
