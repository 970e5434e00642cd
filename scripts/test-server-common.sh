# The common part of the private database servers of the integration tests
# (pg-test-server.sh, mariadb-test-server.sh), sourced by both:
#   test_server_args SUBDIR "$@"   sets cmd (start or stop), root (the source
#                                  tree) and dir (DIR, default build/SUBDIR,
#                                  made absolute)
#   free_port                      prints a TCP port of 127.0.0.1 free a moment ago
#   write_env FILE PREFIX PORT     writes the export lines of the server at
#                                  127.0.0.1:PORT (user zel, database
#                                  zeltest) as PREFIX_HOST and so on into FILE
#                                  and prints them
#   test_server_usage              the usage line, exit 2

test_server_args() {
  local subdir=$1
  shift
  cmd=${1:-start}
  root=$(cd "$(dirname "$0")/.." && pwd)
  dir=${2:-$root/build/$subdir}
  case "$dir" in /*) ;; *) dir=$(pwd)/$dir ;; esac
}

free_port() {
  /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

write_env() {
  cat >"$1" <<ENV
export $2_HOST=127.0.0.1
export $2_PORT=$3
export $2_USER=zel
export $2_DB=zeltest
ENV
  cat "$1"
}

test_server_usage() {
  echo "usage: $0 start|stop [DIR]" >&2
  exit 2
}
