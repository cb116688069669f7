# The differential table on 32-bit ARM (hard-float ARMv7), under qemu-arm.
source "$QUARN_E2E_LIB"
source "$QUARN_SOURCE_DIR/tests/linker/differential/differential.sh"
differential_test arm
