#!/usr/bin/env bash
# tsan-check.sh [BUILD_DIR]: builds quarn and its tests with the thread
# sanitizer (build-tsan by default) and runs every unit test and every
# end-to-end test that links with threads; any report of a race fails the
# test that met it.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$src/build-tsan}
bash "$src/scripts/build.sh" "$dir" -DQUARN_TSAN=ON -DQUARN_BENCHMARKS=OFF
# The end-to-end tests whose links run threads.
threaded=$(cd "$src/tests" && grep -rlE --include='*.test.sh' -e '--threads|--thread-count' . |
  sed -e 's|^\./|e2e/|' -e 's|\.test\.sh$||' | sort | paste -sd '|' -)
cd "$dir"
ctest -j "$(nproc)" --output-on-failure -L unit
ctest -j "$(nproc)" --output-on-failure -R "^($threaded)\$"
