#!/usr/bin/env bash
# Runs a console test program on a virtual X display (xvfb-run) with a
# notification area (trayer), on Qt's xcb platform:
#   tests/console/with-tray.sh PROGRAM [ARGS...]
set -euo pipefail
for tool in xvfb-run trayer xdotool; do
  command -v "$tool" >/dev/null || { echo "with-tray: $tool is not installed" >&2; exit 1; }
done
if [ -z "${ZEL_WITH_TRAY_DISPLAY:-}" ]; then
  export ZEL_WITH_TRAY_DISPLAY=1
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi
trayer --edge top --align right --widthtype request --height 24 --SetDockType false \
  --transparent false >/dev/null 2>&1 &
tray=$!
trap 'kill "$tray" 2>/dev/null || true' EXIT
status=0
QT_QPA_PLATFORM=xcb "$@" || status=$?
exit $status
