# .ctors words placed in .init_array are reversed, so that constructors run
# in the order the old .ctors walk (from the end) would have run them.
source "$QUARN_E2E_LIB"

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
        .section .ctors,"aw",%progbits
        .word one
        .word two
ASM
compile_arm c.o c.s
run_capture link "$QUARN" -static -o prog c.o
expect_eq "link status" 0 "$link_status"
expect_contains "placed in .init_array" ".init_array" "$(llvm-readelf -S prog)"
run_capture run run_arm ./prog
# two (2) runs first, then one (1): 2 * 5 + 1.
expect_eq "constructor order" 11 "$run_status"
