# The table on 32-bit PowerPC (secure PLT) and big-endian 64-bit PowerPC
# (ELFv1), which ld.lld does not link: quarn's programs, run under qemu,
# must print the expected texts.
source "$QUARN_E2E_LIB"
require_tools qemu-ppc qemu-ppc64
require_dirs /usr/powerpc-linux-gnu/lib /usr/powerpc64-linux-gnu/lib
source "$QUARN_SOURCE_DIR/tests/linker/differential/differential.sh"

DIFF_RUN=(qemu-ppc -L /usr/powerpc-linux-gnu)
DIFF_CFLAGS=(-msecure-plt)
DIFF_LDFLAGS=(-B/usr/powerpc-linux-gnu/lib)
differential_check ppc32 powerpc-linux-gnu expected

DIFF_RUN=(qemu-ppc64 -L /usr/powerpc64-linux-gnu)
DIFF_CFLAGS=(-mabi=elfv1)
DIFF_LDFLAGS=()
differential_check ppc64 powerpc64-linux-gnu expected
differential_finish
