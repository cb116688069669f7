#!/usr/bin/env bash
# The main job: set up, build, then link a sample ARM program with quarn and
# run it under qemu.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
bash "$src/scripts/setup.sh"
bash "$src/scripts/build.sh" "$src/build"
exec bash "$src/samples/run-sample.sh" "$src/build/bin"
