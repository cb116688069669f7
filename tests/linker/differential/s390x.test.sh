# The table on 64-bit S/390, which ld.lld does not link: quarn's programs,
# run under qemu-s390x, must print the expected texts.
source "$QUARN_E2E_LIB"
require_tools qemu-s390x
require_dirs /usr/s390x-linux-gnu/lib
source "$QUARN_SOURCE_DIR/tests/linker/differential/differential.sh"

DIFF_RUN=(qemu-s390x -L /usr/s390x-linux-gnu)
DIFF_NOT_RUN=("exceptions static: the cross libraries have no static C++ runtime")
differential_check s390x s390x-linux-gnu expected
differential_finish
