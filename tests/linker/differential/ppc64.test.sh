# The table on big-endian 64-bit PowerPC with the ELFv1 ABI, which ld.lld
# does not link: quarn's programs, run under qemu-ppc64, must print the
# expected texts.
source "$QUARN_E2E_LIB"
require_tools qemu-ppc64
require_dirs /usr/powerpc64-linux-gnu/lib
source "$QUARN_SOURCE_DIR/tests/linker/differential/differential.sh"

DIFF_RUN=(qemu-ppc64 -L /usr/powerpc64-linux-gnu)
DIFF_CFLAGS=(-mabi=elfv1)
differential_check ppc64 powerpc64-linux-gnu expected
differential_finish
