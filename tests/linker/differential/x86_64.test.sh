# The differential check on x86-64, whose programs run on the host.
source "$QUARN_E2E_LIB"
source "$QUARN_SOURCE_DIR/tests/linker/differential/differential.sh"

differential_check x86-64 x86_64-linux-gnu ld.lld
differential_finish
