#!/usr/bin/env bash
# Set up, build, and run the whole test suite twice: under the address and
# undefined-behaviour sanitizers (unit tests and end-to-end links through the
# instrumented quarn), then in the normal build; then each fuzz target runs
# for a few seconds over its seeds and past crashes.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

# stage NAME CMD...: runs CMD and says how long it took, so that a slow run
# shows which stage to look at.
stage() {
  local name=$1 start=$SECONDS
  shift
  "$@"
  echo "== $name: $((SECONDS - start)) s" >&2
}

stage setup bash "$src/scripts/setup.sh"
stage "sanitizer build" bash "$src/scripts/build.sh" "$src/build-asan" -DQUARN_SANITIZE=ON -DQUARN_BENCHMARKS=OFF
stage "normal build" bash "$src/scripts/build.sh" "$src/build"
stage "fuzz build" env BUILD_TARGET=quarn_fuzzers bash "$src/scripts/build.sh" "$src/build-fuzz" \
  -DQUARN_FUZZ=ON -DQUARN_BENCHMARKS=OFF
stage "sanitizer tests" ctest --test-dir "$src/build-asan" -j "$jobs" --output-on-failure
stage "normal tests" ctest --test-dir "$src/build" -j "$jobs" --output-on-failure
stage "fuzz targets" ctest --test-dir "$src/build-fuzz" -j "$jobs" -L fuzz --output-on-failure
