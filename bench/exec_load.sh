#!/usr/bin/env bash
# Side-by-side load run of the release executable over the medium demo database:
#   - req/s and server CPU µs per request for a read by key, a 40-row list, an RQL list
#     and a create (wrk -t4 -c64 over loopback);
#   - the read by key against nginx serving the same bytes and against the Node.js
#     cluster peer (../shared/bench-peers/compare.sh sets both up), in the same run;
#   - the by-key p99 while 64 clients keep bill-of-materials requests running;
#   - idle RSS, peak RSS at 256 keep-alive connections reading by key, and RSS 10 s after
#     32 concurrent bill-of-materials requests have ended.
#
#   bench/exec_load.sh [BINARY]     default build/release/src/host/TovrelWinServiceAPI
#
# SECONDS_PER_RUN (8), PORT (18083) and PEERS (../shared/bench-peers, empty to skip) tune it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
binary=${1:-$root/build/release/src/host/TovrelWinServiceAPI}
secs=${SECONDS_PER_RUN:-8}
port=${PORT:-18083}
peers=${PEERS-$root/../shared/bench-peers}
cache=${BENCH_CACHE:-/tmp/tovrel-bench}
base=http://127.0.0.1:$port
slow_path="/api/estrutura10?idpai=1995"

[ -x "$binary" ] || { echo "no executable at $binary (bash scripts/build.sh release)" >&2; exit 2; }
mkdir -p "$cache"
if [ ! -e "$cache/medium.db" ]; then
  "$root/build/release/schema/tovrel_demo_db" "$cache/medium.tmp" medium >/dev/null
  mv "$cache/medium.tmp" "$cache/medium.db"
fi

scratch=$(mktemp -d)
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && { kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; }
  rm -rf "$scratch"
}
trap cleanup EXIT
cp "$binary" "$scratch/TovrelWinServiceAPI"
cp "$cache/medium.db" "$scratch/tovrel_demo.db"
. "$here/service.sh"
start_service "$scratch" "$port"

cpu_ticks() { awk '{print $14 + $15}' "/proc/$server_pid/stat"; }
rss_kb() { awk '/VmRSS/ {print $2}' "/proc/$server_pid/status"; }
hz=$(getconf CLK_TCK)

# name, path, [wrk script], [connections]: prints req/s, CPU µs per request and p99.
run() {
  local name=$1 path=$2 script=${3:-} conns=${4:-64}
  local args=(-t4 -c"$conns" -d"${secs}s" --latency)
  [ -n "$script" ] && args+=(-s "$here/$script")
  local before after out
  before=$(cpu_ticks)
  out=$(wrk "${args[@]}" "$base$path")
  after=$(cpu_ticks)
  awk -v name="$name" -v t=$((after - before)) -v hz="$hz" '
    /^Requests\/sec/ {rps = $2}
    /requests in/ {n = $1}
    $1 == "99%" {p99 = $2}
    /Non-2xx/ {bad = $NF}
    END {printf "%-34s %10.0f req/s  %7.1f µs CPU/req  p99 %8s  non-2xx %d\n", name, rps, t * 1e6 / hz / n, p99, bad}' <<<"$out"
}

# Waits until the server has finished what the clients left running (its CPU time stops
# growing), so that one figure does not carry the work of the one before.
settle() {
  local before after
  for _ in $(seq 1 120); do
    before=$(cpu_ticks); sleep 1; after=$(cpu_ticks)
    [ $((after - before)) -lt 3 ] && return
  done
}

echo "load $(uptime | sed 's/.*load average: //') | $(nproc) cores | wrk -t4 -c64 ${secs}s | $binary"
idle=$(rss_kb)
echo "idle RSS: $((idle / 1024)) MB"
run "GET /api/bancos/1 (256 keep-alive)" "/api/bancos/1" "" 256
echo "peak RSS so far (256 connections by key): $(awk '/VmHWM/ {print int($2/1024)}' "/proc/$server_pid/status") MB"
run "GET /api/bancos/1" "/api/bancos/1"
run "GET /api/bancos (40 rows)" "/api/bancos"
run "GET /api/bancos?rql=lt(idbanco,50)" "/api/bancos?rql=lt(idbanco,50)"
run "POST /api/bancos (create)" "/api/bancos" wrk_create.lua

# By key (16 connections) while 64 clients keep commands waiting for the write lock,
# which another process holds meanwhile (each command waits out the busy timeout, 10 s).
lua=$(mktemp)
cat > "$lua" <<'LUA'
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
wrk.body = '{"idudv":"-1"}'
LUA
sqlite3 "$scratch/tovrel_demo.db" "BEGIN EXCLUSIVE;" ".shell sleep $((secs + 6))" "ROLLBACK;" >/dev/null 2>&1 &
holder=$!
sleep 0.5
wrk -t4 -c64 -d"$((secs + 4))s" --timeout 60s -s "$lua" "$base/api/carga/zap_carga" >/dev/null 2>&1 &
flood=$!
sleep 2
wrk -t2 -c16 -d"${secs}s" --latency "$base/api/bancos/1" | awk '
  /^Requests\/sec/ {rps = $2}
  $1 == "50%" {p50 = $2}
  $1 == "99%" {p99 = $2}
  /timeout/ {timeouts = $NF}
  END {printf "GET /api/bancos/1 during 64 commands waiting for the write lock: %10.0f req/s  p50 %8s  p99 %8s  timeouts %d\n", rps, p50, p99, timeouts}'
wait "$flood" "$holder" || true
rm -f "$lua"
settle

# The same while 32, then 64 clients keep bill-of-materials requests
# running (the service's CPU then goes to those, so only req/s and latency count).
for slow in 32 64; do
  wrk -t4 -c"$slow" -d"$((secs + 4))s" --timeout 60s "$base$slow_path" >/dev/null 2>&1 &
  flood=$!
  sleep 2
  wrk -t2 -c16 -d"${secs}s" --latency "$base/api/bancos/1" | awk -v slow="$slow" '
    /^Requests\/sec/ {rps = $2}
    $1 == "50%" {p50 = $2}
    $1 == "99%" {p99 = $2}
    /timeout/ {timeouts = $NF}
    END {printf "GET /api/bancos/1 during %d slow: %10.0f req/s  p50 %8s  p99 %8s  timeouts %d\n", slow, rps, p50, p99, timeouts}'
  wait "$flood" || true
  settle
done

# Memory after a burst of 32 concurrent bill-of-materials requests: prints the RSS
# before, right after and 10 s later, against IDLE_KB.
burst_memory() {
  local label=$1 idle_kb=$2 before_burst after_burst settled burst=()
  before_burst=$(rss_kb)
  for _ in $(seq 1 32); do curl -s -o /dev/null --max-time 120 "$base$slow_path" & burst+=($!); done
  wait "${burst[@]}" || true
  after_burst=$(rss_kb)
  sleep 10
  settled=$(rss_kb)
  echo "RSS ($label): before the 32 bill-of-materials requests $((before_burst / 1024)) MB, right after $((after_burst / 1024)) MB, 10 s later $((settled / 1024)) MB (idle $((idle_kb / 1024)) MB)"
}
burst_memory "after the floods above" "$idle"
echo "server peak RSS: $(awk '/VmHWM/ {print int($2/1024)}' "/proc/$server_pid/status") MB"

if [ -n "$peers" ] && [ -x "$peers/compare.sh" ]; then
  bash "$peers/compare.sh" "$base" "$scratch/tovrel_demo.db" 1 "$secs" | tail -2
fi

# The same burst on a fresh server: the connections the floods above opened stay pooled
# (with their page caches), which the figure above includes.
kill "$server_pid"; wait "$server_pid" 2>/dev/null || true
server_pid=""
rm -rf "$scratch"/logs
cp "$cache/medium.db" "$scratch/tovrel_demo.db"
rm -f "$scratch/tovrel_demo.db-wal" "$scratch/tovrel_demo.db-shm"
start_service "$scratch" "$port"
sleep 1
burst_memory "fresh server" "$(rss_kb)"
