#!/usr/bin/env bash
# mutate-links.sh [options of scripts/mutate-links.py]: builds the sanitizer
# build when it is missing and links mutated copies of valid ARM inputs with
# its quarn, sorting the outcomes (clean error, success, internal error,
# crash, hang, memory blow-up, output left behind). Status 1 when any link
# ended in a fault; samples of each distinct fault land in
# build-mutate/findings.
#   bash scripts/mutate-links.sh --count 5000 --jobs 8
#   bash scripts/mutate-links.sh --plain --quarn build/bin/quarn --mem-mb 1024
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
if [ ! -x "$src/build-asan/bin/quarn" ]; then
  bash "$src/scripts/build.sh" "$src/build-asan" -DQUARN_SANITIZE=ON -DQUARN_BENCHMARKS=OFF
fi
exec python3 "$src/scripts/mutate-links.py" "$@"
