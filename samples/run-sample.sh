#!/usr/bin/env bash
# run-sample.sh BIN_DIR: the main job. Compiles the freestanding ARM sample
# with clang, links it with quarn -static and runs it under qemu-arm; then
# lets the compiler driver link the hosted sample with quarn against the
# Debian armhf C library and runs that too.
set -euo pipefail
bin=${1:?usage: run-sample.sh BIN_DIR}
src=$(cd "$(dirname "$0")/freestanding" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/quarn-sample.XXXXXX")
trap 'rm -rf "$work"' EXIT

"$bin/quarn" --version | head -n 1
flags=(--target=arm-linux-gnueabihf -march=armv7-a -mfloat-abi=hard -O1 -fno-pic)
clang "${flags[@]}" -c "$src/start.s" -o "$work/start.o"
clang "${flags[@]}" -mthumb -c "$src/hello.c" -o "$work/hello.o"
"$bin/quarn" -static -o "$work/hello" "$work/start.o" "$work/hello.o"
echo "linked $work/hello; running it under qemu-arm:"
set +e
qemu-arm "$work/hello"
status=$?
set -e
echo "exit status $status"
[ "$status" -eq 42 ]

hosted=$(cd "$(dirname "$0")/hosted" && pwd)
clang --target=arm-linux-gnueabihf -march=armv7-a -mfloat-abi=hard -O1 \
      --ld-path="$bin/quarn" "$hosted/hello.c" -o "$work/hello-hosted"
echo "linked $work/hello-hosted through clang; running it under qemu-arm:"
qemu-arm -L /usr/arm-linux-gnueabihf "$work/hello-hosted" quarn
