#!/usr/bin/env bash
# Set up, build, and run the whole test suite: every test of the normal build,
# then the unit tests again under the address and undefined-behaviour sanitizers.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
bash "$src/scripts/setup.sh"
bash "$src/scripts/build.sh" "$src/build-asan" -DQUARN_SANITIZE=ON -DQUARN_BENCHMARKS=OFF
bash "$src/scripts/build.sh" "$src/build"
(cd "$src/build-asan" && ctest -L unit -j "$jobs" --output-on-failure)
cd "$src/build" && ctest -j "$jobs" --output-on-failure
