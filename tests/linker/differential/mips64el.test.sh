# The differential table on little-endian MIPS n64, under qemu-mips64el.
source "$QUARN_E2E_LIB"
source "$QUARN_SOURCE_DIR/tests/linker/differential/differential.sh"
differential_test mips64el
