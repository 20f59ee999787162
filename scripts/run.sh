#!/usr/bin/env bash
# Sets up, builds and runs the service in the foreground on port 8083, on the
# embedded demo database (built on first start) beside the executable.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh release
exec build/release/src/host/TovrelWinServiceAPI "$@"
