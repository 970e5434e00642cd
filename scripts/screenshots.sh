#!/usr/bin/env bash
# Screenshots of the console: starts the server program ZEL itself (no
# arguments but the home: it runs the console) under a virtual X display
# (xvfb-run) on a fresh copy of the sample home and saves PNG pictures of the
# login dialog, the main window with a Group selected, the item editor on the
# Group's first Item, the formula editor, the Variable definition dialog,
# every other dialog of the console (one picture each, the settings sheet
# page by page), the tray with its menu open, and a console Run in progress.
# The home's Groups sales and monthly are renamed 销售 and 月报 first, their
# files and templates with them, so that the pictures show Chinese names as
# a user sees them; a notification area (trayer) runs on the display.
#
#   scripts/screenshots.sh OUTDIR [ZEL]
#
# OUTDIR receives login.png, main.png, item_editor.png, formula_editor.png,
# variables.png, run.png and the dialogs' pictures (picture, logic_link,
# replace_string, group_variables, office_template, auto_fill, settings1 to
# settings5, user_rights, client_ip, task_management, online_clients,
# data_source_browser, formula_calculator, folder_chooser, return_rows,
# formula_generator, tray). ZEL is the program (default: $ZEL_BIN_DIR/ZEL
# when that is set, else bin/ZEL of $ZEL_BUILD_DIR, else of build/ in the
# source tree). The console walks through the windows by itself (env
# ZEL_SCREENSHOT_DIR) and logs in as root with the sample home's password.
#
# The Run: every sample Group, with year 2001 and region north. Its Items
# would be done before anyone could look, so the script holds an exclusive
# lock on the demo database from before the start until run.png exists: the
# Items wait for it (the data source's busy timeout is 5 s), the picture
# shows them waiting and running, and after the lock is gone the Run ends
# normally, which the script checks in the Run's log. Nothing outside the
# temporary home is touched.
set -euo pipefail

if [ $# -lt 1 ] || [ "$1" = "-h" ] || [ "$1" = "--help" ]; then
  echo "usage: $0 OUTDIR [ZEL]" >&2
  exit 2
fi

src="$(cd "$(dirname "$0")/.." && pwd)"
mkdir -p "$1"
out="$(cd "$1" && pwd)"
zel="${2:-${ZEL_BIN_DIR:+$ZEL_BIN_DIR/ZEL}}"
zel="${zel:-${ZEL_BUILD_DIR:-$src/build}/bin/ZEL}"
if [ ! -x "$zel" ]; then
  echo "screenshots: no ZEL program at $zel (build it first)" >&2
  exit 1
fi
command -v xvfb-run >/dev/null || { echo "screenshots: xvfb-run is not installed" >&2; exit 1; }
command -v sqlite3 >/dev/null || { echo "screenshots: sqlite3 is not installed" >&2; exit 1; }
command -v trayer >/dev/null || { echo "screenshots: trayer is not installed" >&2; exit 1; }

pictures=(login main item_editor formula_editor variables run
          picture logic_link replace_string group_variables office_template auto_fill
          settings1 settings2 settings3 settings4 settings5 user_rights client_ip
          task_management online_clients data_source_browser formula_calculator
          folder_chooser return_rows formula_generator tray)
work="$(mktemp -d)"
lock_pid=""
cleanup() {
  touch "$work/release"
  if [ -n "$lock_pid" ]; then wait "$lock_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
export ODBCINI="$work/odbc.ini"
home="$work/home"
"$src/scripts/setup-home.sh" "$home" >/dev/null
# The listener runs (the status bar says so) on a port that is free now,
# not on the sample home's 7612, which a running server may hold.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
sed -i "s/^port=7612\r\$/port=$port\r/" "$home/param/zel.ini"

# Chinese Group and template names: the texts of the settings and user files
# are GBK, names on disk are in the file system's encoding (UTF-8 here).
python3 - "$home" <<'PY'
import os, sys
home = sys.argv[1]
names = {"sales": "销售", "monthly": "月报"}
def rewrite(path, change):
    with open(path, "rb") as f:
        data = f.read()
    with open(path, "wb") as f:
        f.write(change(data))
def settings(data):
    out = []
    for line in data.split(b"\r\n"):
        key, sep, value = line.partition(b"=")
        if sep and key in (b"group_name", b"group_sqlfilename", b"group_expfilename",
                           b"group_workbookname", b"group_wordfilename", b"group_pptfilename",
                           b"group_webfilename"):
            stem, dot, ext = value.partition(b".")
            if stem.decode("ascii", "replace") in names:
                value = names[stem.decode()].encode("gbk") + dot + ext
        out.append(key + sep + value if sep else line)
    return b"\r\n".join(out)
rewrite(os.path.join(home, "param", "zel.ini"), settings)
def users(data):
    for old, new in names.items():
        data = data.replace(old.encode() + b",", new.encode("gbk") + b",")
    return data
rewrite(os.path.join(home, "param", "user.pwd"), users)
for folder in ("group", "template/excel", "template/word", "template/powerpoint", "template/web"):
    d = os.path.join(home, folder)
    for f in os.listdir(d):
        stem, dot, ext = f.partition(".")
        if stem in names:
            os.rename(os.path.join(d, f), os.path.join(d, names[stem] + dot + ext))
PY

for f in "${pictures[@]}"; do rm -f "$out/$f.png"; done

# The lock on the demo database, held until run.png exists (or ZEL is done).
db="$home/data/demo.db"
{
  printf 'BEGIN EXCLUSIVE;\n'
  while [ ! -e "$out/run.png" ] && [ ! -e "$work/release" ]; do sleep 0.1; done
  printf 'COMMIT;\n'
} | sqlite3 "$db" &
lock_pid=$!
locked=0
for _ in $(seq 1 100); do
  probe=$(sqlite3 -cmd ".timeout 0" "$db" "select count(*) from regions;" 2>&1 || true)
  if [[ "$probe" == *locked* ]]; then
    locked=1
    break
  fi
  sleep 0.05
done
if [ $locked -eq 0 ]; then
  echo "screenshots: could not lock $db" >&2
  exit 1
fi

status=0
ZEL_SCREENSHOT_DIR="$out" ZEL_SCREENSHOT_USER=root ZEL_PASSWORD=zel \
  ZEL_SCREENSHOT_RUN="year'2001;region'north;" ZEL_SCREENSHOT_RUN_WAIT=90 \
  timeout 200 xvfb-run -a -s "-screen 0 1280x900x24" bash -c '
    trayer --edge top --align right --widthtype request --height 24 --SetDockType false \
      --transparent false >/dev/null 2>&1 &
    tray=$!
    sleep 1
    status=0
    "$@" || status=$?
    kill "$tray" 2>/dev/null || true
    exit $status' screenshots "$zel" --home "$home" || status=$?
touch "$work/release"
wait "$lock_pid" 2>/dev/null || true
lock_pid=""
if [ $status -ne 0 ]; then
  echo "screenshots: ZEL ended with status $status" >&2
fi

missing=0
for f in "${pictures[@]}"; do
  if [ ! -s "$out/$f.png" ]; then
    echo "screenshots: $f.png was not written" >&2
    missing=1
  fi
done
# The Run must have ended with every Item done.
work_dir="$home/work"
log=$(ls -d "$work_dir"/*/log.txt 2>/dev/null | tail -n 1 || true)
if [ -z "$log" ] || ! grep -q "fail count\] 0" "$log"; then
  echo "screenshots: the console Run did not end cleanly${log:+ (see its log below)}" >&2
  if [ -n "$log" ]; then cat "$log" >&2; fi
  missing=1
fi
[ $missing -eq 0 ] && [ $status -eq 0 ] && echo "screenshots: pictures in $out"
[ $missing -eq 0 ] && exit $status
exit 1
