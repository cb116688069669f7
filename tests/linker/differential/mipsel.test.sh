# The differential table on little-endian MIPS o32, under qemu-mipsel.
source "$QUARN_E2E_LIB"
source "$QUARN_SOURCE_DIR/tests/linker/differential/differential.sh"
differential_test mipsel
