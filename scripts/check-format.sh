#!/usr/bin/env bash
# The code checks that need no build of their own:
#   scripts/check-format.sh format         every tracked C and C++ file against .clang-format;
#                                          exit 1 listing the files that differ
#   scripts/check-format.sh tidy [BUILD]   clang-tidy (.clang-tidy) over the core: the sources
#                                          of BUILD/compile_commands.json outside the console,
#                                          the demo programs, the tests and the benchmarks
#   scripts/check-format.sh [BUILD]        both
# Reformat the tree with:
#   git ls-files '*.c' '*.cpp' '*.h' | xargs clang-format -i
set -euo pipefail
cd "$(dirname "$0")/.."

check_format() {
  local bad=()
  while IFS= read -r f; do
    if ! clang-format --dry-run -Werror "$f" >/dev/null 2>&1; then bad+=("$f"); fi
  done < <(git ls-files '*.c' '*.cpp' '*.h')
  if [ ${#bad[@]} -gt 0 ]; then
    echo "not formatted as .clang-format says (${#bad[@]} files):" >&2
    printf '  %s\n' "${bad[@]}" >&2
    return 1
  fi
}

check_tidy() {
  local build=${1:-build}
  local db="$build/compile_commands.json"
  if [ ! -f "$db" ]; then
    echo "check-format: $db missing (configure with -DCMAKE_EXPORT_COMPILE_COMMANDS=ON)" >&2
    return 2
  fi
  python3 - "$db" <<'PY' | xargs -0 -r -P "$(nproc)" -n 4 \
      clang-tidy -p "$build" --quiet --extra-arg=-fexec-charset=UTF-8
import json, sys
skip = ("/server/console/", "/demo/", "/tests/", "/bench/", "_autogen/")
files = sorted({e["file"] for e in json.load(open(sys.argv[1]))
                if e["file"].endswith((".cpp", ".cc")) and not any(s in e["file"] for s in skip)})
sys.stdout.write("\0".join(files))
PY
}

case "${1:-all}" in
  format) check_format ;;
  tidy) check_tidy "${2:-build}" ;;
  all) rc=0; check_format || rc=1; check_tidy build || rc=1; exit $rc ;;
  *) rc=0; check_format || rc=1; check_tidy "$1" || rc=1; exit $rc ;;
esac
