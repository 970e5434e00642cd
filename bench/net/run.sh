#!/usr/bin/env bash
# Network service benchmark: for each count in CLIENTS (default 5 and 100),
# that many clients on loopback, each logged in and doing EXCHANGES
# GETUSERGROUPS and EXCHANGES GETGROUPVARS exchanges against a started
# NetworkService, against a plain loopback TCP echo that answers with messages
# of the same sizes, measured in the same run (phases interleaved ROUNDS
# times). Prints exchanges per second and the p50/p99 round trips of both, and
# every ratio.
#
#   bench/net/run.sh [BUILD_DIR]      (default: build beside the sources)
#   env: CLIENTS (5,100), EXCHANGES (1000), ROUNDS (5)
#
# Target: service p50 <= 1.5 x echo p50 for 5 and for 100 clients, and service
# p99 <= 3 x echo p99 for 100 clients. Exit status 1 when missed.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-${ZEL_BUILD_DIR:-$root/build}}

cmake --build "$build" --target zel_bench_net >/dev/null
"$build/bin/zel_bench_net" "${CLIENTS:-5,100}" "${EXCHANGES:-1000}" "${ROUNDS:-5}"
