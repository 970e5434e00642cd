#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing ZEL need;
# with --runtime only those that running a built ZEL needs (the libraries the
# packages' dependencies name, the ODBC driver, the FTP service's Python).
# Idempotent: only missing packages are installed. Runs as root or through sudo.
set -euo pipefail

RUNTIME=(
  libodbc2 unixodbc libsqliteodbc sqlite3
  libzip4 libpugixml1v5 libsodium23 libssl3
  libqt6core6 libqt6gui6 libqt6widgets6 libqt6printsupport6 libqscintilla2-qt6-15
  python3 python3-pyftpdlib python3-nacl
)

PACKAGES=(
  # build
  build-essential cmake ninja-build pkg-config
  # the lock checks, the static analysis and the format check
  clang clang-tidy clang-format
  libgtest-dev googletest
  # core libraries
  unixodbc unixodbc-dev libsqliteodbc odbc-postgresql odbc-mariadb sqlite3
  libzip-dev zipcmp zipmerge ziptool libpugixml-dev libsodium-dev libssl-dev
  # console
  qt6-base-dev qt6-base-dev-tools libqscintilla2-qt6-dev libgl-dev
  fonts-noto-cjk xvfb xauth
  # a notification area on the virtual display, for the tray tests
  trayer
  # driving the console under Xvfb by hand (keys and clicks)
  xdotool
  # services the tests and the sample home use
  postgresql mariadb-server python3-pyftpdlib curl
  # the FTP service's own users (Argon2id) and FTPS
  python3-nacl python3-openssl openssl
  # legacy Office formats and the PDF checks
  libreoffice-calc libreoffice-writer libreoffice-impress poppler-utils
  # the Debian packages (dpkg-shlibdeps) and the check of the systemd units
  dpkg-dev systemd
  # the libFuzzer harnesses of fuzz/ (clang with its sanitizer runtimes)
  clang libclang-rt-14-dev
)

case "${1:-}" in
  --runtime) PACKAGES=("${RUNTIME[@]}") ;;
  "") ;;
  *) echo "usage: $0 [--runtime]" >&2; exit 2 ;;
esac

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
