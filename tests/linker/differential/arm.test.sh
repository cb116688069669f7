# The differential check on 32-bit ARM (hard-float ARMv7), under qemu-arm
# with the cross libraries.
source "$QUARN_E2E_LIB"
require_tools qemu-arm
require_dirs /usr/arm-linux-gnueabihf/lib
source "$QUARN_SOURCE_DIR/tests/linker/differential/differential.sh"

DIFF_RUN=(qemu-arm -L /usr/arm-linux-gnueabihf)
DIFF_CFLAGS=(-march=armv7-a -mfloat-abi=hard)
DIFF_LDFLAGS=("${DIFF_CFLAGS[@]}")
differential_check arm arm-linux-gnueabihf ld.lld
differential_finish
