# The differential check on big-endian MIPS o32, under qemu-mips with the
# cross libraries.
source "$QUARN_E2E_LIB"
require_tools qemu-mips
require_dirs /usr/mips-linux-gnu/lib
source "$QUARN_SOURCE_DIR/tests/linker/differential/differential.sh"

DIFF_RUN=(qemu-mips -L /usr/mips-linux-gnu)
DIFF_NOT_RUN=("ifunc: the MIPS C library has no indirect functions")
DIFF_EXPECTED_ONLY=("defsym pie: ld.lld moves the absolute symbols with the program"
                    "exceptions pie: ld.lld refuses the absolute LSDA words of .eh_frame")
differential_check mips mips-linux-gnu ld.lld
differential_finish
