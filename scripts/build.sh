#!/usr/bin/env bash
# build.sh [BUILD_DIR [extra cmake args...]]: configures (once) and builds with
# clang, lld and all cores (QUARN_JOBS to use fewer); BUILD_TARGET names the
# targets to build (space-separated) instead of all, e.g. "programs".
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$src/build}
shift || true
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S "$src" -B "$dir" -G Ninja \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_AR="$(command -v llvm-ar)" -DCMAKE_RANLIB="$(command -v llvm-ranlib)" \
    "$@"
fi
targets=()
# shellcheck disable=SC2206 # the list is split on purpose
[ -z "${BUILD_TARGET:-}" ] || targets=(--target $BUILD_TARGET)
cmake --build "$dir" -j "${QUARN_JOBS:-$(nproc)}" "${targets[@]}"
