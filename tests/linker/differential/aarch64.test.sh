# The differential table on AArch64, under qemu-aarch64.
source "$QUARN_E2E_LIB"
source "$QUARN_SOURCE_DIR/tests/linker/differential/differential.sh"
differential_test aarch64
