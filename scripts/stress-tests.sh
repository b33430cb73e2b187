#!/usr/bin/env bash
# Runs the whole test suite N times on two cores kept busy, the way a loaded
# CI machine runs it, and counts how often each test failed. A test that fails
# here waits for time instead of its event, or shares an address with another.
#
#   scripts/stress-tests.sh [build-folder] [runs]     (defaults: build-test 10)
#
# Extra words after these two go to ctest (for example -R tst_consoletools).
# RLN_STRESS_CORES picks the two cores (default 0,1), so that a shared machine
# can keep other work off them.
set -uo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-test}
runs=${2:-10}
shift $(( $# < 2 ? $# : 2 ))
cores=${RLN_STRESS_CORES:-0,1}
jobs=4

if [ ! -f "$build/CTestTestfile.cmake" ]; then
  echo "No test build in $build: build it first (see test.sh)." >&2
  exit 2
fi

logs=$(mktemp -d)
busy=()
stop_busy() {
  for pid in "${busy[@]}"; do
    kill "$pid" 2>/dev/null
  done
  wait "${busy[@]}" 2>/dev/null
  busy=()
}
trap 'stop_busy; exit 130' INT TERM

# One busy process on each core the tests run on.
for core in ${cores//,/ }; do
  taskset -c "$core" sh -c 'while :; do :; done' &
  busy+=("$!")
done

clean=0
for run in $(seq 1 "$runs"); do
  log="$logs/run$run.log"
  start=$(date +%s)
  taskset -c "$cores" ctest --test-dir "$build" --parallel "$jobs" --output-on-failure "$@" >"$log" 2>&1
  rc=$?
  failed=$(sed -n '/tests FAILED:/,$p' "$log" | sed -n -E 's/^[[:space:]]*[0-9]+ - ([^ ]+) .*/\1/p')
  summary=$(grep -E '^[0-9]+% tests passed' "$log" || echo "no summary (ctest exit $rc)")
  echo "run $run/$runs: $summary, $(( $(date +%s) - start )) s"
  if [ -z "$failed" ] && [ "$rc" -eq 0 ]; then
    clean=$((clean + 1))
  fi
  for t in $failed; do
    echo "$t" >>"$logs/failures"
    echo "  failed: $t"
  done
done
stop_busy

echo
echo "$clean of $runs runs clean; logs in $logs"
if [ -s "$logs/failures" ]; then
  echo "failures per test:"
  sort "$logs/failures" | uniq -c | sort -rn | awk '{printf "  %3d  %s\n", $1, $2}'
  exit 1
fi
