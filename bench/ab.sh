#!/usr/bin/env bash
# Quick A/B of the read by key: each executable in turn over the medium demo database,
# wrk -t4 -c64 on GET /api/bancos/1 (3 s warm-up, then SECONDS_PER_RUN, default 6), and
# the server's req/s and CPU µs per request. Alternate the executables and repeat a few
# times: on a shared machine one pair of figures says little. Where perf may trace the
# server, it also counts the threads the server started during the run (the stand-ins
# its watchdog gave to held loops).
#
#   bench/ab.sh BINARY [BINARY...]        PORT (18095) and ROUTE (/api/bancos/1) tune it;
#   SCRIPT names a wrk script: SCRIPT=bench/wrk_create.lua ROUTE=/api/bancos for creates;
#   CONNECTIONS (64) the clients wrk keeps busy (at most 4 threads)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
secs=${SECONDS_PER_RUN:-6}
port=${PORT:-18095}
cache=${BENCH_CACHE:-/tmp/tovrel-bench}
url=http://127.0.0.1:$port${ROUTE:-/api/bancos/1}
connections=${CONNECTIONS:-64}
wrk_threads=$((connections < 4 ? connections : 4))
load=(-t"$wrk_threads" -c"$connections")
wrk_script=()
[ -n "${SCRIPT:-}" ] && wrk_script=(-s "$SCRIPT")
if [ ! -e "$cache/medium.db" ]; then
  mkdir -p "$cache"
  "$root/build/release/schema/tovrel_demo_db" "$cache/medium.tmp" medium >/dev/null
  mv "$cache/medium.tmp" "$cache/medium.db"
fi
. "$here/service.sh"
hz=$(getconf CLK_TCK)
echo "load $(uptime | sed 's/.*load average: //') | $(nproc) cores | wrk ${load[*]} ${secs}s ${SCRIPT:-} $url"
for binary in "$@"; do
  scratch=$(mktemp -d)
  cp "$binary" "$scratch/TovrelWinServiceAPI"
  cp "$cache/medium.db" "$scratch/tovrel_demo.db"
  start_service "$scratch" "$port"
  wrk "${load[@]}" -d3s "${wrk_script[@]}" "$url" >/dev/null
  started=$scratch/threads-started
  perf stat -x, -e task:task_newtask -p "$server_pid" -o "$started" 2>/dev/null &
  perf_pid=$!
  before=$(awk '{print $14 + $15}' "/proc/$server_pid/stat")
  out=$(wrk "${load[@]}" -d"${secs}s" "${wrk_script[@]}" "$url")
  after=$(awk '{print $14 + $15}' "/proc/$server_pid/stat")
  kill -INT "$perf_pid" 2>/dev/null || true; wait "$perf_pid" 2>/dev/null || true
  threads=$(awk -F, '/task_newtask/ {print $1}' "$started" 2>/dev/null || true)
  kill "$server_pid"; wait "$server_pid" 2>/dev/null || true
  rm -rf "$scratch"
  awk -v name="$binary" -v t=$((after - before)) -v hz="$hz" -v threads="${threads:-?}" '
    /^Requests\/sec/ {rps = $2}
    /requests in/ {n = $1}
    END {printf "%-60s %10.0f req/s  %6.1f µs CPU/req  %6s threads started\n", name, rps, t * 1e6 / hz / n, threads}' <<<"$out"
done
