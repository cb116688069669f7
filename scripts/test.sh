#!/usr/bin/env bash
# Set up, build, and run the whole test suite twice: under the address and
# undefined-behaviour sanitizers (unit tests and end-to-end links through the
# instrumented quarn), then in the normal build; then each fuzz target runs
# for a few seconds over its seeds and past crashes.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
bash "$src/scripts/setup.sh"
bash "$src/scripts/build.sh" "$src/build-asan" -DQUARN_SANITIZE=ON -DQUARN_BENCHMARKS=OFF
bash "$src/scripts/build.sh" "$src/build"
BUILD_TARGET=quarn_fuzzers bash "$src/scripts/build.sh" "$src/build-fuzz" -DQUARN_FUZZ=ON -DQUARN_BENCHMARKS=OFF
(cd "$src/build-asan" && ctest -j "$jobs" --output-on-failure)
(cd "$src/build" && ctest -j "$jobs" --output-on-failure)
cd "$src/build-fuzz" && ctest -j "$jobs" -L fuzz --output-on-failure
