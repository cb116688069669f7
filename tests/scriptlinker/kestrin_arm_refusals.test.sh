# Links kestrin refuses: a value that does not fit its field, a relocation
# it does not apply, and undefined names in -pie and -shared -z defs
# outputs; each ends with status 1, a message naming the place, and no
# output.
source "$QUARN_E2E_LIB"
source "$QUARN_SOURCE_DIR/tests/scriptlinker/kestrin-arm-common.sh"

# A value that does not fit its field, and a relocation kestrin does not
# apply: each is an error naming the place and the relocation, the status
# is 1 and no output is left.
write_file overflow.s <<'ASM'
        .text
        .global _start
_start:
        mov     r7, #1
        svc     #0
        .data
        .byte   big
ASM
compile_arm overflow.o overflow.s
run_capture ovf kestrin -static --defsym big=0x1234 overflow.o -o overflow.k
expect_clean_failure "overflow" ovf \
  "overflow.o:(.data+0x0): relocation truncated to fit: R_ARM_ABS8 against symbol \`big'" overflow.k
write_file unsupported.s <<'ASM'
        .text
        .global _start
_start:
        b       _start
        .reloc  ., R_ARM_SBREL32, _start
        .word   0
ASM
compile_arm unsupported.o unsupported.s
run_capture uns kestrin -static unsupported.o -o unsupported.k
expect_clean_failure "unsupported relocation" uns \
  "unsupported.o:(.text+0x4): dangerous relocation: unsupported relocation R_ARM_SBREL32" \
  unsupported.k

# A -pie output calling what no object or library defines fails with
# status 1 and leaves no output; so does a -shared one under -z defs.
write_file calls_puts.c <<'SRC'
#include <stdio.h>
int main(void) { return puts("unreached"); }
SRC
compile_arm calls_puts.o calls_puts.c
run_capture pie kestrin -pie calls_puts.o -o pie.k
expect_clean_failure "-pie" pie "undefined reference to \`puts'" pie.k
run_capture shared kestrin -shared -z defs calls_puts.o -o shared.k
expect_clean_failure "-shared -z defs" shared "undefined reference to \`puts'" shared.k
