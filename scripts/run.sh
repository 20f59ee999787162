#!/usr/bin/env bash
# Sets up, builds and runs the service in the foreground on port 8083, on the
# embedded demo database (built on first start) beside the executable. Only the service
# is built, not the test programs.
# Ctrl-C (SIGINT) or SIGTERM stops it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh release TovrelWinServiceAPI
exe_dir=build/release/src/host
# Settings files beside the executable, each written only when missing.
if [ -f scripts/write-settings.sh ]; then
  bash scripts/write-settings.sh "$exe_dir"
fi
exec "$exe_dir/TovrelWinServiceAPI" "$@"
