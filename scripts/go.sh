#!/usr/bin/env bash
# The main job: set up, build the programs (not the tests or benchmarks),
# then link the sample ARM programs with quarn and run them under qemu.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
say() { echo "== $*" >&2; }
say "installing the Debian packages that are missing (scripts/setup.sh)"
bash "$src/scripts/setup.sh"
say "building quarn, kestrin, the six tools and libvusk in $src/build (target \"programs\")"
BUILD_TARGET=programs bash "$src/scripts/build.sh" "$src/build"
say "linking the samples with $src/build/bin/quarn and running them under qemu-arm"
exec bash "$src/samples/run-sample.sh" "$src/build/bin"
