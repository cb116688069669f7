# The differential table on x86-64, whose programs run on the host.
source "$QUARN_E2E_LIB"
source "$QUARN_SOURCE_DIR/tests/linker/differential/differential.sh"
differential_test x86-64
