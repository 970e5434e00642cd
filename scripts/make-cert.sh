#!/usr/bin/env bash
# Makes a self-signed certificate for trying TLS out on a ZEL home:
#   scripts/make-cert.sh HOME [NAME_OR_ADDRESS ...]
# writes HOME/param/tls/cert.pem and HOME/param/tls/key.pem (readable by the
# owner only), valid for 127.0.0.1, this machine's name and every name or
# dotted address given. It refuses to overwrite an existing pair. The server
# and zel-ftpd read them through section [tls] of param/zel.ini; clients trust
# the certificate by naming a copy of cert.pem as their CA file. A site that
# has a certificate from its own or a public CA puts that pair there instead.
set -euo pipefail

if [ $# -lt 1 ] || [ "$1" = "--help" ]; then
  sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
fi
home=$1
shift
if [ ! -f "$home/param/zel.ini" ]; then
  echo "make-cert: $home is not a ZEL home (no param/zel.ini)" >&2
  exit 1
fi
dir="$home/param/tls"
if [ -e "$dir/cert.pem" ] || [ -e "$dir/key.pem" ]; then
  echo "make-cert: $dir already holds a certificate; remove it first to make a new one" >&2
  exit 1
fi

san="IP:127.0.0.1,DNS:localhost"
host=$(hostname 2>/dev/null || true)
if [ -n "$host" ] && [ "$host" != localhost ]; then san="$san,DNS:$host"; fi
for n in "$@"; do
  if [[ $n =~ ^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$ ]]; then san="$san,IP:$n"
  elif [[ $n =~ ^[A-Za-z0-9.-]+$ ]]; then san="$san,DNS:$n"
  else echo "make-cert: not a host name or dotted address: $n" >&2; exit 2
  fi
done

mkdir -p "$dir"
umask 077
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 825 \
  -subj "/CN=${host:-localhost}/O=ZEL" -addext "subjectAltName=$san" \
  -addext "basicConstraints=critical,CA:TRUE" \
  -keyout "$dir/key.pem" -out "$dir/cert.pem" >/dev/null 2>&1
chmod 644 "$dir/cert.pem"

cat <<TEXT
Made $dir/cert.pem and key.pem for $san.
Turn TLS on in section [tls] of $home/param/zel.ini (before the line "end global!"):
    [tls]
    mode=1
    certfile=param/tls/cert.pem
    keyfile=param/tls/key.pem
(mode=1 serves TLS and plain clients; mode=2 refuses plain ones.) Then give each client
a copy of cert.pem and set, in its settings file:
    [tls]
    enabled=1
    cafile=/path/to/cert.pem
TEXT
