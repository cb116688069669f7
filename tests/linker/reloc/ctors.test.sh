# .ctors words placed in .init_array are reversed, so that constructors run
# in the order the old .ctors walk (from the end) would have run them; a
# list with a priority (.ctors.65434, priority 101) runs before them. The
# same holds in links with collection or folding, which place sections
# after these from what their names told earlier.
source "$QUARN_E2E_LIB"
require_tools qemu-arm llvm-readelf

write_file c.s <<'ASM'
        .syntax unified
        .text
        .globl _start
@ Calls every .init_array entry in order; each returns a digit, and the
@ exit status is the digits read as a base-5 number.
_start: ldr r4, =__init_array_start
        ldr r5, =__init_array_end
        mov r6, #0
1:      cmp r4, r5
        beq 2f
        ldr r0, [r4], #4
        blx r0
        add r6, r6, r6, lsl #2
        add r6, r6, r0
        b 1b
2:      mov r0, r6
        mov r7, #1
        svc #0
        .ltorg
one:    mov r0, #1
        bx lr
two:    mov r0, #2
        bx lr
        .section .text.three,"ax",%progbits
three:  mov r0, #3
        bx lr
        .section .ctors,"aw",%progbits
        .word one
        .word two
        .section .ctors.65434,"aw",%progbits
        .word three
ASM
compile_arm c.o c.s
for flags in "" --gc-sections --icf=all; do
  # shellcheck disable=SC2086 # no flags is no word
  run_capture link "$QUARN" -static $flags -o prog c.o
  expect_eq "link status with '$flags': $link_err" 0 "$link_status"
  expect_contains "placed in .init_array" ".init_array" "$(llvm-readelf -S prog)"
  run_capture run run_arm ./prog
  # three (3), then two (2), then one (1): (3 * 5 + 2) * 5 + 1.
  expect_eq "constructor order with '$flags'" 86 "$run_status"
done
