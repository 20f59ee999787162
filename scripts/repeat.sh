#!/usr/bin/env bash
# repeat.sh [-n N] [-t TREE] [-c CPUS] [-l suite|busy|none] [-j JOBS] REGEX
# Runs the tests of build/TREE whose names match REGEX N times in a row, under load, and
# tallies each test's passes and failures: a flaky test shows up here before it shows up
# in someone's CI.
#   -n N      repeats (default 20)
#   -t TREE   build tree under build/ (default check: the ASan+UBSan one)
#   -c CPUS   pin the tests and the load to these CPUs (taskset list, e.g. 0,1)
#   -l LOAD   what runs beside them: "suite", the rest of the tree's tests over and over
#             (default); "busy", one busy loop per CPU; "none"
#   -j JOBS   tests run at once, by the repeats and by the suite beside them (default 2)
# The failing runs' output is kept in build/TREE/repeat/ (one file per failed run).
set -euo pipefail
cd "$(dirname "$0")/.."
repeats=20 tree=check cpus="" load=suite jobs=2
while getopts "n:t:c:l:j:" option; do
  case "$option" in
    n) repeats=$OPTARG ;;
    t) tree=$OPTARG ;;
    c) cpus=$OPTARG ;;
    l) load=$OPTARG ;;
    j) jobs=$OPTARG ;;
    *) sed -n '2,13p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -eq 1 ] || { sed -n '2,13p' "$0" >&2; exit 2; }
regex=$1
dir=build/$tree
[ -d "$dir" ] || { echo "no build tree $dir (bash scripts/build.sh $tree)" >&2; exit 2; }
export TZ=${TZ:-America/Sao_Paulo}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1}
pin=()
[ -z "$cpus" ] || pin=(taskset -c "$cpus")
out=$dir/repeat
mkdir -p "$out"

# Fixtures (the end-to-end demo database) are set up once here, not by each run: a run
# beside another would rebuild the file the other is copying.
"${pin[@]}" ctest --test-dir "$dir" -R '^E2E\.DemoDatabase$' >/dev/null 2>&1 || true
once=(-FA '.*')

# The load runs in a process group of its own, ended (by its id) when this script ends.
load_group=""
stop_load() {
  if [ -n "$load_group" ]; then kill -TERM -- "-$load_group" 2>/dev/null || true; fi
}
trap stop_load EXIT
case "$load" in
  suite)
    setsid bash -c 'while :; do "$@" >/dev/null 2>&1 || true; done' load \
      "${pin[@]}" ctest --test-dir "$dir" -E "$regex" "${once[@]}" -j "$jobs" &
    load_group=$! ;;
  busy)
    n=$(if [ -n "$cpus" ]; then "${pin[@]}" nproc; else nproc; fi)
    setsid bash -c 'for ((i = 0; i < $1; i++)); do "${@:2}" bash -c "while :; do :; done" & done; wait' load \
      "$n" "${pin[@]}" &
    load_group=$! ;;
  none) ;;
  *) echo "unknown load: $load" >&2; exit 2 ;;
esac

declare -A passed failed
failures=0
for ((run = 1; run <= repeats; run++)); do
  log=$out/run-$run.log
  status=0
  "${pin[@]}" ctest --test-dir "$dir" -R "$regex" "${once[@]}" -j "$jobs" --no-tests=error --output-on-failure >"$log" 2>&1 || status=$?
  while read -r name result; do
    if [ "$result" = Passed ]; then
      passed[$name]=$((${passed[$name]:-0} + 1))
    else
      failed[$name]=$((${failed[$name]:-0} + 1))
    fi
  done < <(sed -nE 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) \.+[* ]*([A-Za-z]+).*/\1 \2/p' "$log")
  if [ "$status" -eq 0 ]; then
    rm -f "$log"
  else
    failures=$((failures + 1))
    echo "run $run failed (output in $log)"
  fi
done

echo "== $repeats runs of /$regex/ in $dir${cpus:+, on CPUs $cpus}, load: $load; $failures runs failed"
for name in $(printf '%s\n' "${!passed[@]}" "${!failed[@]}" | sort -u); do
  printf '%-90s passed %3d  failed %3d\n' "$name" "${passed[$name]:-0}" "${failed[$name]:-0}"
done
[ "$failures" -eq 0 ]
