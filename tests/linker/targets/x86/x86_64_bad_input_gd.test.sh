# x86-64 objects no compiler makes (see bad_input_sweep.sh): every relocation
# type against every kind of symbol, in code shaped like a general-dynamic
# sequence, in data and debug sections, in every kind of output, ends in
# success or ordinary errors.
source "$QUARN_E2E_LIB"
source "$QUARN_SOURCE_DIR/tests/linker/targets/x86/x86_64-sweep.sh"

x86_64_sweep 64 "$gd_block"
