#!/usr/bin/env bash
# A/B of a fixed mix of requests over the medium demo database: a read by key, two
# hand-built lists that scan a table (GET /api/processos without idprod, /api/carga), a
# PUT, a create and one product's bill of materials. Each executable runs on a server of
# its own; route by route, every executable takes its turn (3 s of warm-up, then
# SECONDS_PER_RUN, default 6, of wrk -t$THREADS -c$CONNECTIONS), the order reversed from
# one route to the next. Per route and executable it prints the server's req/s, its
# processor time per request, the SQLite connections it opened per request (counted by
# bench/open_counter.c, preloaded into the server) and the answers that were no 2xx.
# Where perf may trace the server, it also counts the threads the server started during
# the run (the stand-ins its watchdog gave to held loops). On a shared machine one pair of
# figures says little: run it a few times.
#
#   bench/ab.sh BINARY [BINARY...]   PORT (18095; the next executables on PORT+10, +20...),
#                                    CONNECTIONS (64), THREADS (4, at most CONNECTIONS)
#   ROUTE=/api/bancos/1 bench/ab.sh BINARY...   that one route instead of the mix; SCRIPT
#   names a wrk script for it: SCRIPT=bench/wrk_create.lua ROUTE=/api/bancos for creates
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
secs=${SECONDS_PER_RUN:-6}
first_port=${PORT:-18095}
connections=${CONNECTIONS:-64}
threads=${THREADS:-$((connections < 4 ? connections : 4))}
cache=${BENCH_CACHE:-/tmp/tovrel-bench}
[ $# -gt 0 ] || { echo "usage: bench/ab.sh BINARY [BINARY...]" >&2; exit 2; }
for binary in "$@"; do [ -x "$binary" ] || { echo "no executable at $binary" >&2; exit 2; }; done
mkdir -p "$cache"
if [ ! -e "$cache/medium.db" ]; then
  "$root/build/release/schema/tovrel_demo_db" "$cache/medium.tmp" medium >/dev/null
  mv "$cache/medium.tmp" "$cache/medium.db"
fi
counter=$cache/open_counter.so
if [ ! -e "$counter" ] || [ "$here/open_counter.c" -nt "$counter" ]; then
  cc -O2 -shared -fPIC -o "$counter.tmp" "$here/open_counter.c" -ldl && mv "$counter.tmp" "$counter"
fi

scratch=$(mktemp -d)  # wrk scripts and outputs
folders=() pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  for folder in "${folders[@]}" "$scratch"; do rm -rf "$folder"; done
}
trap cleanup EXIT

cat >"$scratch/put.lua" <<'EOF'
wrk.method = "PUT"
wrk.headers["Content-Type"] = "application/json"
wrk.body = '{"banco":"002","nomebanco":"Banco de carga","agencia":"0002","ativa":true}'
EOF
# name | path | wrk script
if [ -n "${ROUTE:-}" ]; then
  mix=("${SCRIPT:+$(basename "$SCRIPT" .lua) }$ROUTE|$ROUTE|${SCRIPT:-}")
else
  mix=("read by key|/api/bancos/1|"
       "list scanning Processos|/api/processos|"
       "list scanning Carga|/api/carga|"
       "PUT|/api/bancos/2|$scratch/put.lua"
       "create|/api/bancos|$here/wrk_create.lua"
       "bill of materials|/api/estrutura10?idpai=121|")
fi

. "$here/service.sh"
binaries=("$@")
for i in "${!binaries[@]}"; do
  folder=$(mktemp -d)
  folders+=("$folder")
  cp "${binaries[$i]}" "$folder/TovrelWinServiceAPI"
  cp "$cache/medium.db" "$folder/tovrel_demo.db"
  LD_PRELOAD=$counter TOVREL_BENCH_OPENS=$folder/opens start_service "$folder" $((first_port + 10 * i))
  pids+=("$server_pid")
done

hz=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
opens() { cat "$1/opens" 2>/dev/null | tr -d ' ' || echo 0; }
echo "load $(uptime | sed 's/.*load average: //') | $(nproc) cores | wrk -t$threads -c$connections ${secs}s per route and executable"
printf "%-26s %-44s %9s %12s %10s %8s %8s\n" route executable req/s "µs CPU/req" opens/req non-2xx threads
for r in "${!mix[@]}"; do
  IFS='|' read -r name path script <<<"${mix[$r]}"
  wrk_script=()
  [ -n "$script" ] && wrk_script=(-s "$script")
  order=("${!binaries[@]}")
  if [ $((r % 2)) -eq 1 ]; then order=(); for ((i = ${#binaries[@]} - 1; i >= 0; i--)); do order+=("$i"); done; fi
  for i in "${order[@]}"; do
    pid=${pids[$i]} folder=${folders[$i]}
    url=http://127.0.0.1:$((first_port + 10 * i))$path
    wrk -t"$threads" -c"$connections" -d3s "${wrk_script[@]}" "$url" >/dev/null
    started=$scratch/threads-started
    perf stat -x, -e task:task_newtask -p "$pid" -o "$started" 2>/dev/null &
    perf_pid=$!
    before=$(cpu_ticks "$pid") opened_before=$(opens "$folder")
    out=$(wrk -t"$threads" -c"$connections" -d"${secs}s" "${wrk_script[@]}" "$url")
    after=$(cpu_ticks "$pid") opened_after=$(opens "$folder")
    kill -INT "$perf_pid" 2>/dev/null || true; wait "$perf_pid" 2>/dev/null || true
    new_threads=$(awk -F, '/task_newtask/ {print $1}' "$started" 2>/dev/null || true)
    rm -f "$started"
    awk -v route="$name" -v name="${binaries[$i]}" -v t=$((after - before)) -v hz="$hz" \
        -v opened=$((opened_after - opened_before)) -v threads="${new_threads:-?}" '
      /^Requests\/sec/ {rps = $2}
      /requests in/ {n = $1}
      /Non-2xx/ {bad = $NF}
      END {printf "%-26s %-44s %9.0f %12.1f %10.4f %8d %8s\n", route, name, rps, t * 1e6 / hz / n, opened / n, bad, threads}' <<<"$out"
  done
done
