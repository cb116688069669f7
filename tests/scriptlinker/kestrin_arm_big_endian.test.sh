# Big-endian ARM with --be8: instructions come out little-endian (also in
# the stub a Thumb B.W to ARM code needs), literals and data stay
# big-endian; without --be8 the code stays big-endian (BE32). Each runs
# under qemu-armeb as quarn's link of the same objects does.
source "$QUARN_E2E_LIB"
source "$QUARN_SOURCE_DIR/tests/scriptlinker/kestrin-arm-common.sh"
require_tools qemu-armeb

write_file be.s <<'ASM'
        .syntax unified
        .text
        .global _start
        .arm
_start:
        ldr     r1, =0x11223344
        ldr     r2, lit
        cmp     r1, r2
        movne   r0, #1
        bne     done
        bl      near_thumb              @ BLX
        bl      c_part_value            @ BLX to C compiled Thumb: 10
        add     r0, r0, r4              @ + 20 from ARM code behind a stub
        add     r0, r0, r5              @ + 12 from Thumb code
done:
        mov     r7, #1
        svc     #0
lit:
        .word   0x11223344
        .global arm_leaf
        .type   arm_leaf, %function
arm_leaf:
        mov     r4, #20
        bx      lr
        .thumb
        .type   near_thumb, %function
        .thumb_func
near_thumb:
        push    {lr}
        movs    r5, #12
        bl      thumb_to_arm
        pop     {pc}
        .type   thumb_to_arm, %function
        .thumb_func
thumb_to_arm:
        b.w     arm_leaf                @ cannot change state: a stub
ASM
write_file be_part.c <<'SRC'
static volatile unsigned int word = 0x01020304;
int c_part_value(void) { return word == 0x01020304 ? 10 : 100; }
SRC
compile_for armebv7a-linux-gnueabi be.o be.s
compile_for armebv7a-linux-gnueabi be_part.o be_part.c -O1 -mthumb -ffreestanding
for mode in be8 be32; do
  flag=; [ $mode = be8 ] && flag=--be8
  run_capture bk kestrin -m armelfb_linux_eabi $flag -static -o $mode.k be.o be_part.o
  expect_eq "$mode: kestrin links" "0 " "$bk_status $bk_err"
  run_capture bq "$QUARN" -EB $flag -static -o $mode.q be.o be_part.o
  expect_eq "$mode: quarn links" "0" "$bq_status"
  for linker in k q; do
    run_capture br qemu-armeb ./$mode.$linker
    expect_eq "$mode.$linker runs" "42" "$br_status"
  done
done
# EABI 5, BE8, and the soft-float flag (no input asks for VFP
# arguments), as quarn writes them.
capture be8_header llvm-readelf -h be8.k
expect_contains "BE8 flags" "0x5800200" "$be8_header"
capture be8_q_header llvm-readelf -h be8.q
expect_contains "quarn's flags" "0x5800200" "$be8_q_header"
