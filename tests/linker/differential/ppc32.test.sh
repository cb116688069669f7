# The table on 32-bit PowerPC (secure PLT), which ld.lld does not link:
# quarn's programs, run under qemu-ppc, must print the expected texts.
source "$QUARN_E2E_LIB"
require_tools qemu-ppc
require_dirs /usr/powerpc-linux-gnu/lib
source "$QUARN_SOURCE_DIR/tests/linker/differential/differential.sh"

DIFF_RUN=(qemu-ppc -L /usr/powerpc-linux-gnu)
DIFF_CFLAGS=(-msecure-plt)
DIFF_LDFLAGS=(-B/usr/powerpc-linux-gnu/lib)
differential_check ppc32 powerpc-linux-gnu expected
differential_finish
