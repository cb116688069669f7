# The differential check on i386, under qemu-i386 with the host's 32-bit
# libraries.
source "$QUARN_E2E_LIB"
require_tools qemu-i386
require_dirs /usr/lib32
source "$QUARN_SOURCE_DIR/tests/linker/differential/differential.sh"

DIFF_RUN=(qemu-i386 -L /)
differential_check i386 i386-linux-gnu ld.lld
differential_finish
