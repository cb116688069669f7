# The differential table on big-endian MIPS o32, under qemu-mips.
source "$QUARN_E2E_LIB"
source "$QUARN_SOURCE_DIR/tests/linker/differential/differential.sh"
differential_test mips
