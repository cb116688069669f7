# Build attributes: hard-float objects merge into a hard-float output;
# a soft-float object among them is refused with the attribute's error.
source "$QUARN_E2E_LIB"

write_file start.s <<'ASM'
        .syntax unified
        .text
        .global _start
_start: bl      main
        mov     r7, #1
        svc     #0
ASM
write_file main.c <<'C'
float twice(float);
int main(void) { return (int)twice(21.0f); }
C
write_file twice.c <<'C'
float twice(float x) { return x * 2; }
C
compile_arm start.o start.s
compile_arm main.o main.c -march=armv7-a
compile_arm hard.o twice.c -march=armv7-a
compile_arm soft.o twice.c -march=armv7-a -mfloat-abi=softfp

run_capture link "$QUARN" -static -o hard start.o main.o hard.o
expect_eq "hard-float link" 0 "$link_status"
run_capture run run_arm ./hard
expect_eq "hard-float result" 42 "$run_status"
attrs=$(llvm-readelf -h -A hard)
expect_contains "hard-float flags" "0x5000400" "$attrs"
expect_contains "merged VFP-arguments attribute" "Description: AAPCS VFP" "$attrs"

run_capture mixed "$QUARN" -static -o mixed start.o main.o soft.o
expect_eq "mixed link status" 1 "$mixed_status"
expect_eq "mixed link message" "$QUARN: error: soft.o uses VFP register arguments, output does not" "$mixed_err"
