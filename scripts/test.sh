#!/usr/bin/env bash
# Sets up, builds and runs every test: the optimised build, then clang-tidy over the files
# changed since the last commit at which the whole tree was clean (scripts/tidy.sh, the
# record in scripts/tidy-clean-commit); one clang build that runs the same suite under
# ASan+UBSan and every fuzz target briefly over its seed corpus; and a ThreadSanitizer
# build of the programs that hold a test starting threads, running those tests (CTest
# label "threads": every test not marked single-threaded).
# A tree that registers no test fails, and every skipped test is listed with its reason.
# The code's format is checked first (.clang-format).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=${JOBS:-$(nproc)}
export TZ=${TZ:-America/Sao_Paulo}
# ThreadSanitizer: a report fails its test; glibc's time zone setup races without TZ (set above).
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1}

# The skipped tests of the last run in build/<kind>, each with the reason it gave.
list_skips() {
  local log="build/$1/Testing/Temporary/LastTest.log"
  [ -f "$log" ] || return 0
  awk '
    /^[0-9]+\/[0-9]+ Testing: / { test = $3; reason = "" }
    /: Skipped$/ { getline reason }
    /^\[  SKIPPED \] [^ ]+ \(/ { printf "   skipped %s: %s\n", test, reason }
' "$log"
}

# Each step says when it starts, in seconds since the command began.
step() { echo "== $1 (at ${SECONDS} s)"; }

step format
bash scripts/check-format.sh --list

for kind in release check tsan; do
  step "$kind build"
  bash scripts/build.sh "$kind"
  step "$kind tests"
  select=()
  launcher=()
  if [ "$kind" = tsan ]; then
    select=(-L threads)
    # ThreadSanitizer's shadow memory wants the address layout without randomisation.
    if setarch "$(uname -m)" -R true 2>/dev/null; then launcher=(setarch "$(uname -m)" -R); fi
  fi
  status=0
  "${launcher[@]}" ctest --test-dir "build/$kind" --output-on-failure -j "$jobs" --no-tests=error "${select[@]}" || status=$?
  list_skips "$kind"
  [ "$status" -eq 0 ] || exit "$status"
  if [ "$kind" = release ]; then
    step clang-tidy
    bash scripts/tidy.sh
  fi
done
step "done"
