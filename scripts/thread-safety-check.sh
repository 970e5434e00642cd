#!/usr/bin/env bash
# clang's thread-safety analysis over the server core and the client library:
# every source of build/compile_commands.json outside the Qt console, the demo
# programs, the tests and the benchmarks, compiled with -fsyntax-only
# -Wthread-safety and the build's own flags. The charset flag is dropped:
# clang accepts only UTF-8 as execution charset, and the analysis does not
# depend on the bytes of the literals.
#   scripts/thread-safety-check.sh [BUILD_DIR]     exit 1 on a finding
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
db="$build/compile_commands.json"
if [ ! -f "$db" ]; then
  echo "thread-safety-check: $db missing (configure with -DCMAKE_EXPORT_COMPILE_COMMANDS=ON)" >&2
  exit 2
fi
clangxx=$(command -v clang++ || ls /usr/bin/clang++-* 2>/dev/null | sort -V | tail -1)
if [ -z "$clangxx" ]; then
  echo "thread-safety-check: clang++ is not installed" >&2
  exit 2
fi
python3 - "$db" "$clangxx" "$(nproc)" <<'PY'
import json, shlex, subprocess, sys
from concurrent.futures import ThreadPoolExecutor

db, clangxx, jobs = sys.argv[1], sys.argv[2], int(sys.argv[3])
skip = ("/server/console/", "/demo/", "/tests/", "/bench/", "_autogen/")
entries = [e for e in json.load(open(db))
           if e["file"].endswith((".cpp", ".cc")) and not any(s in e["file"] for s in skip)]

def command(e):
    args = e["arguments"] if "arguments" in e else shlex.split(e["command"])
    out, it = [clangxx], iter(args[1:])
    for a in it:
        if a == "-o":
            next(it, None)
            continue
        if a.startswith("-fexec-charset="):
            continue
        out.append(a)
    return out + ["-fsyntax-only", "-Wthread-safety", "-Werror=thread-safety"]

def check(e):
    r = subprocess.run(command(e), cwd=e["directory"], capture_output=True, text=True)
    return e["file"], r.returncode, r.stderr

failed = 0
with ThreadPoolExecutor(max_workers=jobs) as pool:
    for f, rc, err in pool.map(check, entries):
        if rc != 0 or err.strip():
            failed += rc != 0
            sys.stderr.write(err)
print(f"thread-safety: {len(entries)} sources, {failed} failed")
sys.exit(1 if failed else 0)
PY
