#!/usr/bin/env bash
# Bill of materials on the embedded demo database. Builds a demo database of the given
# size in a scratch folder, runs the release executable on it and asks, one request at
# a time over one keep-alive connection, GET /api/estrutura10?idpai=N and its /npages for
# every product of the medium size (for the large size a fixed sample of 200 products
# spread over all levels); then the first 500 paths without a key, alone and 32 at once.
# Prints p50/p95/max per kind of request and the server's peak resident memory of each
# phase (the peak is reset between phases).
#
#   bench/structure_load.sh [medium|large]
#
# PORT (18614) chooses the port; SQLITE_SETTINGS (e.g. "HeapLimit=64 CacheSize=1000") adds
# keys to both connection definitions. Traffic goes to loopback only.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
size=${1:-medium}
port=${PORT:-18614}
base=http://127.0.0.1:$port
binary="$root/build/release/src/host/TovrelWinServiceAPI"
maker="$root/build/release/schema/tovrel_demo_db"
[ -x "$binary" ] && [ -x "$maker" ] || { echo "build the release tree first: bash scripts/build.sh release" >&2; exit 2; }

server_pid=""
scratch=$(mktemp -d)
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

"$maker" "$scratch/tovrel_demo.db" "$size"
cp "$binary" "$scratch/"
bash "$root/scripts/write-settings.sh" "$scratch" 2>/dev/null
for setting in ${SQLITE_SETTINGS:-}; do
  sed -i "s|^DriverID=SQLite$|&\n$setting|" "$scratch/FDConnectionDefs.ini"
done
. "$here/service.sh"
start_service "$scratch" "$port"

# Products: keys 1 to 8,000 of the medium size; of the large one 200 spread over its
# 60,000 keys, in turn a finished product, a sub-assembly (whose level follows the key)
# and a bought part.
case "$size" in
  medium) products=$(seq 1 8000) ;;
  large) products=$(for i in $(seq 0 199); do echo $((10 * (i * 29) + (i % 3 == 0 ? 1 : i % 3 == 1 ? 2 : 5))); done) ;;
  *) echo "size: medium or large" >&2; exit 2 ;;
esac

peak() { awk '/VmHWM/ {print $2 / 1024 " MiB"}' "/proc/$server_pid/status"; }
reset_peak() { echo 5 > "/proc/$server_pid/clear_refs"; }

# Times of the requests of a curl config file, one keep-alive connection; fails on any
# answer that is not 200 or that holds the failure text.
timed() {  # name, file of paths
  local name=$1 paths=$2 config="$scratch/curl.cfg" bodies="$scratch/bodies"
  rm -rf "$bodies" && mkdir "$bodies"
  awk -v base="$base" -v dir="$bodies" '{ printf "url = \"%s%s\"\noutput = \"%s/%d\"\n", base, $0, dir, NR }' \
    "$paths" > "$config"
  local times
  times=$(curl -s -K "$config" -w '%{http_code} %{time_total}\n')
  if awk '$1 != 200' <<<"$times" | grep -q . || grep -rlq "Erro desconhecido" "$bodies"; then
    echo "$name: an answer was not 200 or failed" >&2
    exit 1
  fi
  awk '{print $2 * 1000}' <<<"$times" | sort -n | awk -v name="$name" '
    { t[NR] = $1 }
    END { printf "%-34s %6d requests   p50 %7.1f ms   p95 %7.1f ms   max %7.1f ms\n", name, NR,
          t[int(NR * 0.50 + 0.5)], t[int(NR * 0.95 + 0.5)], t[NR] }'
}

echo "$size demo database, $base"
reset_peak
for p in $products; do echo "/api/estrutura10?idpai=$p"; done > "$scratch/list.paths"
for p in $products; do echo "/api/estrutura10/npages?idpai=$p"; done > "$scratch/counter.paths"
timed "bill of materials by product" "$scratch/list.paths"
timed "its counter" "$scratch/counter.paths"
echo "peak resident memory, one request at a time: $(peak)"

reset_peak
printf '/api/estrutura10\n%.0s' 1 2 3 4 5 > "$scratch/first.paths"
timed "first 500 paths, no key" "$scratch/first.paths"
echo "/api/estrutura10/npages" > "$scratch/all.paths"
timed "counter, no key" "$scratch/all.paths"

reset_peak
started=$(date +%s.%N)
clients=()
for i in $(seq 1 32); do
  curl -s -o "$scratch/concurrent.body.$i" -w '%{http_code}\n' "$base/api/estrutura10" > "$scratch/concurrent.$i" &
  clients+=($!)
done
wait "${clients[@]}"
if grep -lq "Erro desconhecido" "$scratch"/concurrent.body.*; then echo "a request without a key failed" >&2; exit 1; fi
ended=$(date +%s.%N)
codes=$(cat "$scratch"/concurrent.[0-9]* | sort | uniq -c | tr -s ' ' | tr '\n' ';')
echo "32 at once without a key: all answered in $(awk -v a="$started" -v b="$ended" 'BEGIN { printf "%.2f", b - a }') s (status counts:$codes)"
echo "peak resident memory, 32 at once: $(peak)"
