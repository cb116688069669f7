# The differential check on little-endian 64-bit PowerPC (ELFv2), under
# qemu-ppc64le with the cross libraries.
source "$QUARN_E2E_LIB"
require_tools qemu-ppc64le
require_dirs /usr/powerpc64le-linux-gnu/lib
source "$QUARN_SOURCE_DIR/tests/linker/differential/differential.sh"

DIFF_RUN=(qemu-ppc64le -L /usr/powerpc64le-linux-gnu)
differential_check ppc64le powerpc64le-linux-gnu ld.lld
differential_finish
