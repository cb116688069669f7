# The differential table on little-endian 64-bit PowerPC (ELFv2), under qemu-ppc64le.
source "$QUARN_E2E_LIB"
source "$QUARN_SOURCE_DIR/tests/linker/differential/differential.sh"
differential_test ppc64le
