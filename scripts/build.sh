#!/usr/bin/env bash
# build.sh <kind> [target...]: configures and builds one build tree under build/<kind>
# (only the targets named, when any are).
#   release  optimised build with tests (default)
#   bench    the release tree with the benchmarks too (build/release/bench/*)
#   check    clang-14 AddressSanitizer + UndefinedBehaviorSanitizer build of the tests and
#            of the libFuzzer targets, in one tree
#   asan     the same sanitizers with the default compiler, tests only
#   tsan     clang-14 ThreadSanitizer build of the test programs that hold a test starting
#            threads (target tovrel_threaded_tests, unless targets are named); the test
#            command runs those tests: ctest --test-dir build/tsan -L threads
#            (under setarch -R when the kernel's address randomisation is too wide for it)
#   tidy     configured only, never built: the check tree's options with the benchmarks
#            too, whose compilation database clang-tidy reads bench/ and fuzz/ from
#            (scripts/tidy.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-release}
shift || true
targets=()
[ $# -eq 0 ] || targets=(--target "$@")
tree=$kind
jobs=${JOBS:-$(nproc)}
# ccache keys on paths relative to the checkout, so every clone on a machine (CI's
# fresh clone included) shares one cache.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
# The test programs share precompiled headers; ccache caches them and their users only
# when told to ignore the headers' time stamps.
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
# Line tables (-g1) are all a sanitizer report, a backtrace or perf needs, and build much
# faster than -g (the release tree: 281 s instead of 358 s side by side on two cores).
line_tables=("-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")
sanitized=(-DCMAKE_BUILD_TYPE=Debug -DTOVREL_SANITIZE=ON -DTOVREL_BENCH=OFF -DCMAKE_CXX_FLAGS=-O1
           -DCMAKE_CXX_FLAGS_DEBUG=-g1)
case "$kind" in
  release) args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVREL_BENCH=OFF "${line_tables[@]}") ;;
  bench)   args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVREL_BENCH=ON "${line_tables[@]}"); tree=release ;;
  check)   args=("${sanitized[@]}" -DTOVREL_FUZZ=ON -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14) ;;
  asan)    args=("${sanitized[@]}") ;;
  tsan)    args=(-DCMAKE_BUILD_TYPE=Debug -DTOVREL_TSAN=ON -DTOVREL_BENCH=OFF -DCMAKE_CXX_FLAGS=-O1
                 -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14)
           [ ${#targets[@]} -gt 0 ] || targets=(--target tovrel_threaded_tests) ;;
  tidy)    args=(-DCMAKE_BUILD_TYPE=Debug -DTOVREL_SANITIZE=ON -DTOVREL_FUZZ=ON -DTOVREL_BENCH=ON
                 -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14) ;;
  *) echo "unknown build kind: $kind" >&2; exit 2 ;;
esac
# A warning fails the build of every tree (the benchmarks' own code only reports it); said
# here too, as a tree configured before the default was on keeps its cached value.
args+=(-DTOVREL_WERROR=ON)
cmake -S . -B "build/$tree" -G Ninja "${args[@]}" >/dev/null
[ "$kind" != tidy ] || exit 0
cmake --build "build/$tree" -j "$jobs" "${targets[@]}"
