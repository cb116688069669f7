# The table on 64-bit SPARC, which ld.lld does not link: quarn's programs,
# run under qemu-sparc64, must print the expected texts.
source "$QUARN_E2E_LIB"
require_tools qemu-sparc64
require_dirs /usr/sparc64-linux-gnu/lib
source "$QUARN_SOURCE_DIR/tests/linker/differential/differential.sh"

DIFF_RUN=(qemu-sparc64 -L /usr/sparc64-linux-gnu)
DIFF_CFLAGS=(-fintegrated-as)
DIFF_NOT_RUN=("exceptions static: the cross libraries have no static C++ runtime")
differential_check sparc64 sparc64-linux-gnu expected
differential_finish
