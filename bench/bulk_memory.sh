#!/usr/bin/env bash
# Peak memory of the service for bulk creates of growing bodies: the release executable
# in a fresh folder over a fresh small demo database, on a loopback port, one
# POST /api/bancos/_bulk per size with the smallest items ({"banco":"7"}), each body
# stored whole. Prints the body size, the answer, the peak RSS (VmHWM) after the request
# and the RSS once it has been answered.
#
#   bench/bulk_memory.sh              bodies of 1, 2.5 and 5 MB (5 MiB is the body limit)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exe="$root/build/release/src/host/TovrelWinServiceAPI"
demo="$root/build/release/schema/tovrel_demo_db"
[ -x "$exe" ] && [ -x "$demo" ] || { echo "build the release tree first: bash scripts/build.sh release" >&2; exit 2; }
dir=$(mktemp -d)
cp "$exe" "$dir/"
"$demo" "$dir/tovrel_demo.db" small >/dev/null
port=$((20000 + RANDOM % 20000))
export TZ=${TZ:-America/Sao_Paulo}
server_pid=""
trap '[ -n "$server_pid" ] && { kill $server_pid 2>/dev/null; wait $server_pid 2>/dev/null; }; cat "$dir/service.log" >&2; rm -rf "$dir"' EXIT
. "$root/bench/service.sh"
start_service "$dir" "$port"
pid=$server_pid
kb() { awk -v k="$1" '$1 == k":" {print $2}' "/proc/$pid/status"; }
echo "idle: RSS $(kb VmRSS) kB"
for bytes in 1000000 2500000 5000000; do
  awk -v n=$((bytes / 15)) 'BEGIN { printf "["; for (i = 0; i < n; i++) printf "%s{\"banco\":\"%d\"}", (i ? "," : ""), i % 10; printf "]" }' > "$dir/body.json"
  size=$(stat -c %s "$dir/body.json")
  status=$(curl -s -o /dev/null -w '%{http_code}' -X POST -H 'Content-Type: application/json' \
             --data-binary @"$dir/body.json" "http://127.0.0.1:$port/api/bancos/_bulk")
  echo "body $size bytes: $status, peak RSS $(kb VmHWM) kB, RSS after $(kb VmRSS) kB"
done
