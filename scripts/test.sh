#!/usr/bin/env bash
# The CI run, also the one command for a developer before pushing: set up,
# then two builds, each configured once and building only what runs:
#   - the sanitizer build (address and undefined-behaviour): the programs,
#     every test and the fuzz targets; the whole suite runs there, unit
#     tests, end-to-end links through the instrumented programs, and each
#     fuzz target over its seeds and the inputs that once crashed it;
#   - the normal build: the unit tests of common/, among them those of the
#     allocator's failure reports, which the sanitizer's allocator replaces.
# Each stage says how long it took, and the run ends with the total. Under
# CI (CI=true) every tool is installed, so a skipped test fails the run.
#
# QUARN_JOBS sets how many jobs build and test at once (default: all
# cores); QUARN_TIME_FACTOR stretches the tests' time limits (default 1, or
# 2 on a machine of fewer than four cores).
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
cores=$(nproc)
jobs=${QUARN_JOBS:-$cores}
if [ -z "${QUARN_TIME_FACTOR:-}" ]; then
  QUARN_TIME_FACTOR=1
  [ "$cores" -ge 4 ] || QUARN_TIME_FACTOR=2
fi
export QUARN_JOBS=$jobs
logs=$src/build-logs
mkdir -p "$logs"

# cpu_seconds VAR: the processor time (user and system) of every finished
# child of this shell so far, in whole seconds, into VAR. Not called in a
# subshell, which would count only its own children.
cpu_seconds() {
  times > "$logs/.times"
  local seconds
  seconds=$(awk 'NR == 2 {
                   n = 0
                   for (i = 1; i <= 2; i++) { split($i, t, /[ms]/); n += t[1] * 60 + t[2] }
                   printf "%d\n", n
                 }' "$logs/.times")
  printf -v "$1" '%s' "$seconds"
}

# stage NAME CMD...: runs CMD and says how long it took, in wall time and in
# processor time (which, over the cores, estimates the time on a smaller
# machine), so that a slow run shows which stage to look at.
stage() {
  local name=$1 start=$SECONDS cpu_start cpu_end
  shift
  cpu_seconds cpu_start
  echo "== $name ..." >&2
  "$@"
  cpu_seconds cpu_end
  echo "== $name: $((SECONDS - start)) s, $((cpu_end - cpu_start)) s of processor time" >&2
}

# build DIR TARGETS [cmake args...]: configures DIR once and builds TARGETS
# (a space-separated list) there.
build() {
  local dir=$1 targets=$2
  shift 2
  BUILD_TARGET=$targets bash "$src/scripts/build.sh" "$dir" -DQUARN_TIME_FACTOR="$QUARN_TIME_FACTOR" "$@"
}

# run_ctest LOG ARGS...: ctest with ARGS, its output also kept in LOG for
# the check of skipped tests.
run_ctest() {
  local log=$1
  shift
  ctest -j "$jobs" --output-on-failure "$@" 2>&1 | tee "$log"
  return "${PIPESTATUS[0]}"
}

# run_gtest LOG PROGRAM: a unit-test program, all its cases in one process.
run_gtest() {
  local log=$1
  shift
  "$@" --gtest_brief=1 2>&1 | tee "$log"
  return "${PIPESTATUS[0]}"
}

# check_no_skips LOG...: under CI, fails when any test in the logs skipped.
check_no_skips() {
  local skipped
  skipped=$(grep -h -e '(Skipped)' -e '\*\*\*Skipped' -e '\[  SKIPPED \]' "$@" || true)
  if [ -n "$skipped" ]; then
    echo "skipped tests:" >&2
    echo "$skipped" >&2
    if [ "${CI:-}" = true ]; then
      echo "CI installs every tool, so no test may skip" >&2
      return 1
    fi
  fi
}

echo "== $cores cores, $jobs jobs, time factor $QUARN_TIME_FACTOR, load $(cut -d' ' -f1-3 /proc/loadavg)" >&2
stage setup bash "$src/scripts/setup.sh"
stage "sanitizer build" build "$src/build-asan" all -DQUARN_SANITIZE=ON -DQUARN_BENCHMARKS=OFF
stage "normal build" build "$src/build" common_tests
stage "sanitizer tests" run_ctest "$logs/sanitizer-tests.log" --test-dir "$src/build-asan"
stage "normal tests" run_gtest "$logs/normal-tests.log" "$src/build/bin/common_tests"
check_no_skips "$logs"/{sanitizer-tests,normal-tests}.log
cpu_seconds cpu_total
echo "== total: $SECONDS s, $cpu_total s of processor time" >&2
