# The differential table on i386, under qemu-i386 with the host's 32-bit libraries.
source "$QUARN_E2E_LIB"
source "$QUARN_SOURCE_DIR/tests/linker/differential/differential.sh"
differential_test i386
