#!/usr/bin/env bash
# Reads by key beside a crowd of slow reads, on the medium embedded demo database: 64
# clients loop on the whole bill of materials (GET /api/estrutura10, about 1 s each on 8
# cores) while wrk -t2 -c8 reads GET /api/bancos/1, for RUNS runs of SECONDS_PER_RUN s.
# Every read by key must answer 200 (the slow ones past MaxLongStatements and its waiters
# may be refused: the list answers 200 with "Erro desconhecido SQL:" then); prints per run
# the by-key requests, non-2xx, p50 and p99, the slow requests served and refused, and the
# machine's one-minute load, then a summary per executable.
#
#   bench/slow_crowd.sh [BINARY...]   default build/release/src/host/TovrelWinServiceAPI
#
# Several executables (e.g. a build of main and one of a branch) run side by side: each on
# a server of its own, one run of each in turn. RUNS (40), SECONDS_PER_RUN (8), PORT
# (18700, the next ones for the next executables). Traffic goes to loopback only.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
[ $# -gt 0 ] || set -- "$root/build/release/src/host/TovrelWinServiceAPI"
runs=${RUNS:-40}
secs=${SECONDS_PER_RUN:-8}
first_port=${PORT:-18700}
cache=${BENCH_CACHE:-/tmp/tovrel-bench}
for binary in "$@"; do [ -x "$binary" ] || { echo "no executable at $binary" >&2; exit 2; }; done
mkdir -p "$cache"
if [ ! -e "$cache/medium.db" ]; then
  "$root/build/release/schema/tovrel_demo_db" "$cache/medium.tmp" medium >/dev/null
  mv "$cache/medium.tmp" "$cache/medium.db"
fi

. "$here/service.sh"
folders=() pids=() ports=()
scratch=$(mktemp -d)  # the results and the clients' files
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  for folder in "${folders[@]}" "$scratch"; do rm -rf "$folder"; done
}
trap cleanup EXIT
for i in $(seq 0 $(($# - 1))); do
  binaries=("$@")
  folder=$(mktemp -d)
  folders+=("$folder")
  cp "${binaries[$i]}" "$folder/TovrelWinServiceAPI"
  cp "$cache/medium.db" "$folder/tovrel_demo.db"
  start_service "$folder" $((first_port + i))
  pids+=("$server_pid")
  ports+=($((first_port + i)))
done

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
# Waits until a server has finished what the clients left running (its CPU time stops growing).
settle() {
  local before after
  for _ in $(seq 1 60); do
    before=$(cpu_ticks "$1"); sleep 1; after=$(cpu_ticks "$1")
    [ $((after - before)) -lt 3 ] && return
  done
}

results=$scratch/results
# Counts the slow requests refused (answered with the list's failure text).
refusals=$scratch/refusals.lua
cat > "$refusals" <<'LUA'
local threads = {}
function setup(thread) table.insert(threads, thread) end
function init() refused = 0 end
function response(status, headers, body)
  if body and body:find("Erro desconhecido", 1, true) then refused = refused + 1 end
end
function done()
  local n = 0
  for _, t in ipairs(threads) do n = n + t:get("refused") end
  io.write("Refused " .. n .. "\n")
end
LUA
echo "$(nproc) cores | $runs runs of ${secs} s | 64 clients on GET /api/estrutura10 beside wrk -t2 -c8 on GET /api/bancos/1"
for run in $(seq 1 "$runs"); do
  for i in $(seq 0 $(($# - 1))); do
    base=http://127.0.0.1:${ports[$i]}
    slow_out=$scratch/slow.out
    wrk -t4 -c64 -d"$((secs + 3))s" --timeout 60s -s "$refusals" "$base/api/estrutura10" >"$slow_out" 2>&1 &
    slow=$!
    sleep 2
    load=$(awk '{print $1}' /proc/loadavg)
    by_key=$(wrk -t2 -c8 -d"${secs}s" --latency "$base/api/bancos/1")
    wait "$slow" || true
    awk -v server="$i" -v run="$run" -v load="$load" -v slow_file="$slow_out" '
      BEGIN {
        while ((getline line < slow_file) > 0) {
          if (line ~ /requests in/) { split(line, f, " "); slow_n = f[1] }
          if (line ~ /^Refused/) { split(line, f, " "); slow_bad = f[2] }
        }
      }
      /requests in/ {n = $1}
      /Non-2xx/ {bad = $NF}
      /Socket errors/ {errors = $0}
      $1 == "50%" {p50 = $2}
      $1 == "99%" {p99 = $2}
      function ms(t) { return t ~ /us$/ ? t / 1000 : t ~ /ms$/ ? t + 0 : t * 1000 }
      END {printf "server %d run %2d  load %5s  by key %6d  non-2xx %d  p50 %6.2f ms  p99 %6.2f ms  | slow served %d refused %d %s\n",
                  server, run, load, n, bad, ms(p50), ms(p99), slow_n - slow_bad, slow_bad, errors}' <<<"$by_key" | tee -a "$results"
    settle "${pids[$i]}"
  done
done
binaries=("$@")
for i in $(seq 0 $(($# - 1))); do
  p99s=$(awk -v server="$i" '$2 == server {print $16}' "$results" | sort -n | tr '\n' ' ')
  awk -v server="$i" -v binary="${binaries[$i]}" -v p99s="$p99s" '
    $2 == server { runs++; reads += $9; bad += $11; if ($11 > 0) failed_runs++; sum99 += $16 }
    END {
      n = split(p99s, p99, " ")
      printf "%s: %d runs, %d reads by key, %d not 200 (in %d runs), p99 per run: median %.2f ms, mean %.2f ms, worst %.2f ms\n",
             binary, runs, reads, bad, failed_runs, p99[int((n + 1) / 2)], sum99 / n, p99[n]
    }' "$results"
done
