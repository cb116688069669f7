@ Functions with call-frame information in .eh_frame (not the ARM
@ unwind tables): a CIE with a personality routine and an LSDA, one
@ without, FDEs with advance and register rules, in two text sections.
        .syntax unified
        .cfi_sections .eh_frame
        .text
        .globl  first
        .type   first, %function
first:
        .cfi_startproc
        .cfi_personality 0, __gxx_personality_v0
        .cfi_lsda 0, .Ltable
        push    {r4, lr}
        .cfi_def_cfa_offset 8
        .cfi_offset lr, -4
        .cfi_offset r4, -8
        bl      second
        pop     {r4, pc}
        .cfi_endproc

        .section .text.second, "ax", %progbits
        .globl  second
        .type   second, %function
second:
        .cfi_startproc
        sub     sp, sp, #16
        .cfi_adjust_cfa_offset 16
        add     sp, sp, #16
        .cfi_adjust_cfa_offset -16
        .cfi_remember_state
        .cfi_restore_state
        bx      lr
        .cfi_endproc

        .section .gcc_except_table, "a", %progbits
.Ltable:
        .byte   0xff, 0x9b, 0x05, 0x03, 0x00
