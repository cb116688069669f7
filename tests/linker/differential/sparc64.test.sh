# The table on 64-bit SPARC, which ld.lld does not link: quarn's programs
# must print the expected texts.
source "$QUARN_E2E_LIB"
source "$QUARN_SOURCE_DIR/tests/linker/differential/differential.sh"
differential_test sparc64
