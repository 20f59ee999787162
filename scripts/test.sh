#!/usr/bin/env bash
# Sets up, builds and runs every test: the optimised build, then one clang build that
# runs the same suite under ASan+UBSan and every fuzz target briefly over its seed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=${JOBS:-$(nproc)}
export TZ=${TZ:-America/Sao_Paulo}
for kind in release check; do
  echo "== $kind build"
  bash scripts/build.sh "$kind"
  echo "== $kind tests"
  ctest --test-dir "build/$kind" --output-on-failure -j "$jobs" --no-tests=ignore
done
