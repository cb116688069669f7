# The differential check on little-endian MIPS n64, under qemu-mips64el with the
# cross libraries.
source "$QUARN_E2E_LIB"
require_tools qemu-mips64el
require_dirs /usr/mips64el-linux-gnuabi64/lib
source "$QUARN_SOURCE_DIR/tests/linker/differential/differential.sh"

DIFF_RUN=(qemu-mips64el -L /usr/mips64el-linux-gnuabi64)
DIFF_NOT_RUN=("ifunc: the MIPS C library has no indirect functions")
DIFF_EXPECTED_ONLY=("defsym pie: ld.lld moves the absolute symbols with the program"
                    "exceptions pie: ld.lld refuses the absolute LSDA words of .eh_frame")
differential_check mips64el mips64el-linux-gnuabi64 ld.lld
differential_finish
