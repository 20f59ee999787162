# Sourced by the load scripts: runs the release executable from a folder of its own.
#
# start_service FOLDER PORT: writes the settings files into FOLDER when they are missing
# (so a caller may write or adjust them first), starts the executable copied there on
# PORT with its output to FOLDER/service.log, sets server_pid and waits until it answers
# (a first start builds the demo database first).
start_service() {
  local folder=$1 port=$2
  bash "$(dirname "${BASH_SOURCE[0]}")/../scripts/write-settings.sh" "$folder" 2>/dev/null
  (cd "$folder" && TOVREL_PORT=$port exec ./TovrelWinServiceAPI >"$folder/service.log" 2>&1) &
  server_pid=$!
  for _ in $(seq 1 600); do
    curl -fs -o /dev/null "http://127.0.0.1:$port/api/bancos/1" && return 0
    kill -0 "$server_pid" 2>/dev/null || { echo "the server did not start (see $folder/service.log)" >&2; exit 1; }
    sleep 0.2
  done
  echo "the server did not answer within two minutes" >&2
  exit 1
}
