# The x86-64 and x32 sweeps: relocation types, and the code blocks the
# rewrites look for (see bad_input_sweep.sh).
source "$QUARN_SOURCE_DIR/tests/linker/targets/x86/bad_input_sweep.sh"

SWEEP_REL=rela
SWEEP_FIELD=4
x86_64_types=($(seq 0 43) 200 250 251 255)
# A general-dynamic sequence: data16 lea through %rip into %rdi, then the
# padded call.
gd_block="66488d3d 00000000 666648e8 00000000"
# A load through %rip: what GOT and initial-exec rewrites look for.
load_block="90488b05 00000000 ff150000 0000c390"

# x86_64_sweep 32|64 BLOCK: every type in every kind of output, for x32 or
# x86-64 objects with BLOCK as their code.
x86_64_sweep() {
  if [ "$1" = 32 ]; then
    SWEEP_HEADER="elf 32 little 62"
    SWEEP_EMULATION=elf32_x86_64
    SWEEP_SLOT=4
  else
    SWEEP_HEADER="elf 64 little 62"
    SWEEP_EMULATION=elf_x86_64
    SWEEP_SLOT=8
  fi
  SWEEP_BLOCK=$2
  sweep_bad_input "${x86_64_types[@]}"
}
