#!/usr/bin/env bash
# Load benchmark of the resource controllers on the embedded demo database: read by
# key, list with RQL, full list of a small table, create. Prints requests/s and latency
# percentiles per scenario, and the server's peak resident memory.
#
#   bench/controllers_load.sh                 starts build/release/src/host/TovrelWinServiceAPI
#                                             in a scratch folder (port 8083) and stops it after
#   bench/controllers_load.sh http://host:port   uses a server that is already running
#
# DURATION (10s), THREADS (2) and CONNECTIONS (16) tune wrk. Traffic goes to loopback only.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
duration=${DURATION:-10s}
threads=${THREADS:-2}
connections=${CONNECTIONS:-16}

server_pid=""
scratch=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  if [ -n "$scratch" ]; then rm -rf "$scratch"; fi
}
trap cleanup EXIT

if [ $# -ge 1 ]; then
  base=$1
else
  binary="$root/build/release/src/host/TovrelWinServiceAPI"
  [ -x "$binary" ] || { echo "build the release tree first: bash scripts/build.sh release" >&2; exit 2; }
  # The service keeps its database and logs beside the executable: run a private copy.
  scratch=$(mktemp -d)
  cp "$binary" "$scratch/"
  . "$root/bench/service.sh"
  start_service "$scratch" 8083
  base=http://127.0.0.1:8083
fi
case "$base" in
  http://127.0.0.1*|http://localhost*|http://\[::1\]*) ;;
  *) echo "refusing to load a non-loopback address: $base" >&2; exit 2 ;;
esac

run() {  # name, path, [wrk script]
  local name=$1 path=$2 script=${3:-}
  local args=(-t "$threads" -c "$connections" -d "$duration" --latency)
  [ -n "$script" ] && args+=(-s "$here/$script")
  local out
  out=$(wrk "${args[@]}" "$base$path")
  local rps p50 p90 p99
  rps=$(awk '/^Requests\/sec/ {print $2}' <<<"$out")
  p50=$(awk '$1=="50%" {print $2}' <<<"$out")
  p90=$(awk '$1=="90%" {print $2}' <<<"$out")
  p99=$(awk '$1=="99%" {print $2}' <<<"$out")
  local errors
  errors=$(awk '/Non-2xx/ {print $NF}' <<<"$out")
  printf '%-22s %10s req/s   p50 %8s   p90 %8s   p99 %8s   non-2xx %s\n' \
    "$name" "$rps" "$p50" "$p90" "$p99" "${errors:-0}"
}

echo "wrk: $threads threads, $connections connections, $duration per scenario, $base"
run "read by key"        "/api/bancos/1"
run "list with rql"      "/api/bancos?rql=lt(idbanco,50)"
run "full list (small)"  "/api/estados"
run "create"             "/api/bancos" wrk_create.lua

if [ -n "$server_pid" ]; then
  peak=$(awk '/VmHWM/ {print $2, $3}' "/proc/$server_pid/status" 2>/dev/null || echo "?")
  echo "server peak resident memory: $peak"
fi
