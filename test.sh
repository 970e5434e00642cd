#!/usr/bin/env bash
# Builds ZEL and runs every test, unit and integration, with the real services
# they need: private PostgreSQL and MariaDB servers on loopback (psqlODBC,
# MariaDB Connector/ODBC), the SQLite3 ODBC driver, the FTP service launcher,
# Qt offscreen. Then the concurrency tests again under ThreadSanitizer, the
# whole suite again under AddressSanitizer (with its leak checker) and
# UndefinedBehaviorSanitizer, and the fuzz harnesses briefly. Installs missing
# Debian packages first.
# The sanitizer build (build-asan) writes every report, also one of a server or
# tool a test started, to its Testing/sanitizer folder; the pass fails when a
# test fails or a report is there. tests/lsan.supp lists the third-party
# libraries whose leaks are not reported.
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)

bash scripts/install-deps.sh

# The sources as .clang-format lays them out.
bash scripts/check-format.sh format

jobs=$(nproc)
build=${ZEL_BUILD_DIR:-$root/build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEL_WERROR=ON \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
ninja -C "$build" -j "$jobs"

# clang's lock checks over the core (GUARDED_BY, REQUIRES, ... in the headers).
bash scripts/thread-safety-check.sh "$build"
# clang-tidy (.clang-tidy) over the same sources.
bash scripts/check-format.sh tidy "$build"

pgdir="$build/pg"
madir="$build/mariadb"
trap 'bash scripts/pg-test-server.sh stop "$pgdir"; bash scripts/mariadb-test-server.sh stop "$madir"' EXIT
bash scripts/pg-test-server.sh start "$pgdir" >/dev/null
bash scripts/mariadb-test-server.sh start "$madir" >/dev/null
# shellcheck disable=SC1091
. "$pgdir/pg.env"
# shellcheck disable=SC1091
. "$madir/mariadb.env"

export QT_QPA_PLATFORM=offscreen
export LANG=C.UTF-8

# Everything except the sanitizer pass.
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600
ran=$(ctest --test-dir "$build" -N | sed -n 's/^Total Tests: //p')

# The concurrency tests (label tsan) once more, built with ThreadSanitizer.
if ctest --test-dir "$build" -N -L tsan | grep -q "Total Tests: [1-9]"; then
  tsan=${ZEL_TSAN_BUILD_DIR:-$root/build-tsan}
  cmake -S . -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZEL_TSAN=ON -DZEL_BUILD_CONSOLE=OFF -DZEL_WERROR=ON >/dev/null
  ninja -C "$tsan" -j "$jobs"
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest --test-dir "$tsan" --output-on-failure -j "$jobs" -L tsan --timeout 900
  ran=$((ran + $(ctest --test-dir "$tsan" -N -L tsan | sed -n 's/^Total Tests: //p')))
fi

# The whole suite once more, built with AddressSanitizer and
# UndefinedBehaviorSanitizer (GCC, Debug). Tests take two to three times as
# long there: the limit per test grows through --timeout, never in a test.
asan=${ZEL_ASAN_BUILD_DIR:-$root/build-asan}
cmake -S . -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZEL_ASAN=ON -DZEL_WERROR=ON >/dev/null
reports="$asan/Testing/sanitizer"
rm -rf "$reports"
mkdir -p "$reports"
ninja -C "$asan" -j "$jobs"
asan_ok=1
ctest --test-dir "$asan" --output-on-failure -j "$jobs" --timeout 900 || asan_ok=0
for report in "$reports"/*; do
  [ -e "$report" ] || continue
  echo "== sanitizer report $report" >&2
  cat "$report" >&2
  asan_ok=0
done
[ "$asan_ok" = 1 ] || { echo "the sanitizer pass failed" >&2; exit 1; }
ran=$((ran + $(ctest --test-dir "$asan" -N | sed -n 's/^Total Tests: //p')))

# Every libFuzzer harness of fuzz/ for a short while (clang, ASan, UBSan);
# scripts/fuzz.sh SECONDS runs a longer campaign.
bash scripts/fuzz.sh "${ZEL_FUZZ_SECONDS:-10}"

# Reached only when every step passed (set -e): the one summary line.
echo "tests: $ran passed, 0 failed"
