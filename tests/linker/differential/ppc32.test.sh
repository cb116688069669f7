# The table on 32-bit PowerPC (secure PLT), which ld.lld does not link:
# quarn's programs must print the expected texts.
source "$QUARN_E2E_LIB"
source "$QUARN_SOURCE_DIR/tests/linker/differential/differential.sh"
differential_test ppc32
