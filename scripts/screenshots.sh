#!/usr/bin/env bash
# Screenshots of the console: starts ZEL under a virtual X display (xvfb-run)
# on a fresh copy of the sample home and saves PNG pictures of the login
# dialog, the main window with a Group selected, the item editor on the
# Group's first Item, the formula editor and the Variable definition dialog.
#
#   scripts/screenshots.sh OUTDIR [ZEL]
#
# OUTDIR receives login.png, main.png, item_editor.png, formula_editor.png
# and variables.png. ZEL is the program (default: build/bin/ZEL of the source
# tree, or $ZEL_BIN_DIR/ZEL when that is set). The console walks through the
# windows by itself (env ZEL_SCREENSHOT_DIR) and logs in as root with the
# sample home's password; nothing outside the temporary home is touched.
set -euo pipefail

if [ $# -lt 1 ] || [ "$1" = "-h" ] || [ "$1" = "--help" ]; then
  echo "usage: $0 OUTDIR [ZEL]" >&2
  exit 2
fi

src="$(cd "$(dirname "$0")/.." && pwd)"
mkdir -p "$1"
out="$(cd "$1" && pwd)"
zel="${2:-${ZEL_BIN_DIR:+$ZEL_BIN_DIR/ZEL}}"
zel="${zel:-$src/build/bin/ZEL}"
if [ ! -x "$zel" ]; then
  echo "screenshots: no ZEL program at $zel (build it first)" >&2
  exit 1
fi
command -v xvfb-run >/dev/null || { echo "screenshots: xvfb-run is not installed" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export ODBCINI="$work/odbc.ini"
"$src/scripts/setup-home.sh" "$work/home" >/dev/null

rm -f "$out"/login.png "$out"/main.png "$out"/item_editor.png "$out"/formula_editor.png \
      "$out"/variables.png
ZEL_SCREENSHOT_DIR="$out" ZEL_SCREENSHOT_USER=root ZEL_PASSWORD=zel \
  timeout 120 xvfb-run -a -s "-screen 0 1280x900x24" "$zel" --home "$work/home"

missing=0
for f in login main item_editor formula_editor variables; do
  if [ ! -s "$out/$f.png" ]; then
    echo "screenshots: $f.png was not written" >&2
    missing=1
  fi
done
[ $missing -eq 0 ] && echo "screenshots: pictures in $out"
exit $missing
