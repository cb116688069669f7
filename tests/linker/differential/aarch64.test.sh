# The differential check on AArch64, under qemu-aarch64 with the cross
# libraries.
source "$QUARN_E2E_LIB"
require_tools qemu-aarch64
require_dirs /usr/aarch64-linux-gnu/lib
source "$QUARN_SOURCE_DIR/tests/linker/differential/differential.sh"

DIFF_RUN=(qemu-aarch64 -L /usr/aarch64-linux-gnu)
differential_check aarch64 aarch64-linux-gnu ld.lld
differential_finish
