#!/usr/bin/env bash
# Lays out a ZEL home directory from the sample home in sample/:
#   - copies sample/ into HOMEDIR when HOMEDIR/param/zel.ini does not exist
#     (an existing home is never overwritten);
#   - builds the demo database HOMEDIR/data/demo.db (regional sales) from
#     data/demo.sql with sqlite3 when it is missing;
#   - registers the user ODBC data source zel_demo (driver SQLite3, that
#     database) in the user's DSN file: $ODBCINI when set, else ~/.odbc.ini.
# Safe to repeat.
#
# The sample home: three Groups (销售, 地区, 月度; on disk their files carry these names in UTF-8) with their items
# and formulas, the Variables year (number) and region (string), the client
# address 127.0.0.1 and the network user demo (password "demo"). The root
# password is "zel" (stored scrambled in setting passwd of section global).
# All its text files are GBK with CR LF line ends.
set -euo pipefail

if [ $# -ne 1 ] || [ "$1" = "-h" ] || [ "$1" = "--help" ]; then
  echo "usage: $0 HOMEDIR" >&2
  exit 2
fi

sample="$(cd "$(dirname "$0")/.." && pwd)/sample"
mkdir -p "$1"
home="$(cd "$1" && pwd)"

if [ ! -e "$home/param/zel.ini" ]; then
  # -n: files already in the folder (a half-made home) are kept.
  cp -Rn "$sample/." "$home/"
  rm -f "$home/.gitattributes" "$home/make-sample.py" "$home/pic/make-picture.py"
  echo "setup-home: sample home copied to $home"
fi
# The server does not create these; they must exist.
mkdir -p "$home/logs" "$home/work" "$home/group" "$home/param" \
         "$home/template/excel" "$home/template/word" "$home/template/powerpoint" "$home/template/web"

db="$home/data/demo.db"
if [ ! -s "$db" ]; then
  if [ -f "$home/data/demo.sql" ]; then
    sql="$home/data/demo.sql"
  else
    sql="$sample/data/demo.sql"
  fi
  mkdir -p "$home/data"
  tmp="$db.tmp$$"
  rm -f "$tmp"
  sqlite3 "$tmp" <"$sql"
  mv -f "$tmp" "$db"
  echo "setup-home: demo database $db built"
fi

# The task database, empty, from the task store's schema (the server also
# creates a missing one at start-up from the same schema).
tasks="$home/param/tasks.lst"
schema="$(cd "$(dirname "$0")/.." && pwd)/server/tasks/schema/tasks.sql"
if [ ! -s "$tasks" ] && [ -f "$schema" ]; then
  rm -f "$tasks.tmp$$"
  sqlite3 "$tasks.tmp$$" <"$schema"
  mv -f "$tasks.tmp$$" "$tasks"
  echo "setup-home: task database $tasks made"
fi

# The user DSN zel_demo; odbcinst replaces an existing entry of that name
# and keeps the others. An entry that already names another home's database
# which still exists is kept, so that laying out a second home does not take
# the data source away from the first one.
dsnfile=${ODBCINI:-$HOME/.odbc.ini}
current=$(odbcinst -q -s -h -n zel_demo 2>/dev/null | sed -n 's/^Database *= *//p' | head -1 || true)
if [ -n "$current" ] && [ "$current" != "$db" ] && [ -s "$current" ]; then
  echo "setup-home: user DSN zel_demo kept -> $current ($dsnfile): another home's database, which this home reads too"
  exit 0
fi
template="$(mktemp)"
trap 'rm -f "$template"' EXIT
printf '[zel_demo]\nDescription=ZEL demo database (regional sales)\nDriver=SQLite3\nDatabase=%s\nTimeout=5000\nStepAPI=1\n' \
  "$db" >"$template"
if [ -n "${ODBCINI:-}" ]; then
  mkdir -p "$(dirname "$ODBCINI")"
  touch "$ODBCINI"
fi
odbcinst -i -s -h -f "$template" >/dev/null
echo "setup-home: user DSN zel_demo -> $db ($dsnfile)"
