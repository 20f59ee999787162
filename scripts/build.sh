#!/usr/bin/env bash
# build.sh <kind>: configures and builds one build tree under build/<kind>.
#   release  optimised build with tests and benchmarks (default)
#   asan     AddressSanitizer + UndefinedBehaviorSanitizer build of the tests
#   fuzz     clang-14 libFuzzer targets
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-release}
jobs=${JOBS:-$(nproc)}
# ccache keys on paths relative to the checkout, so every clone on a machine (CI's
# fresh clone included) shares one cache.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
case "$kind" in
  release) args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  # Line tables (-g1) are all a sanitizer report needs, and build much faster than -g.
  asan)    args=(-DCMAKE_BUILD_TYPE=Debug -DTOVREL_SANITIZE=ON -DTOVREL_BENCH=OFF -DCMAKE_CXX_FLAGS=-O1
                 -DCMAKE_CXX_FLAGS_DEBUG=-g1) ;;
  fuzz)    args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVREL_FUZZ=ON
                 -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14) ;;
  *) echo "unknown build kind: $kind" >&2; exit 2 ;;
esac
cmake -S . -B "build/$kind" -G Ninja "${args[@]}" >/dev/null
if [ "$kind" = fuzz ]; then
  cmake --build "build/$kind" -j "$jobs" --target fuzzers
else
  cmake --build "build/$kind" -j "$jobs"
fi
