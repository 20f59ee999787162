#!/usr/bin/env bash
# The long form of the load-and-fault test: the same test program the test command
# runs briefly, here for longer and with more clients. Loopback only.
#
#   bench/hardening_load.sh            60 s, 64 clients (half keep-alive, half one request per connection)
#   SECONDS_OF_LOAD=300 CLIENTS=128 bench/hardening_load.sh
#
# Prints the figures: requests, creates answered and verified, 5xx, peak RSS, fds and
# threads against their idle counts; then the fault runs (locked database, SIGKILL
# during bulk creates, stalled and slow clients, 10,000 dropped connections).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tests="$root/build/release/tests/e2e/e2e_tests"
[ -x "$tests" ] || { echo "build the release tree first: bash scripts/build.sh release" >&2; exit 2; }
export TZ=${TZ:-America/Sao_Paulo}
TOVREL_LOAD_SECONDS=${SECONDS_OF_LOAD:-60} TOVREL_LOAD_CLIENTS=${CLIENTS:-64} \
  "$tests" --gtest_filter='Load.*' 
"$tests" --gtest_filter='DatabaseFaults.*:SlowClients.*'
