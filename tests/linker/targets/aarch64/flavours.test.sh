# The other flavours of the backend: a freestanding big-endian program
# (data words big-endian, instruction words little-endian as always) runs
# under qemu-aarch64_be; an ILP32 object selects the 32-bit target, which
# rejects its relocations; relocation codes outside the table and REL
# relocation sections are errors.
source "$QUARN_E2E_LIB"

write_file be.s <<'ASM'
        .text
        .globl  _start
        .type   _start, %function
_start: adrp    x1, message
        add     x1, x1, :lo12:message
        bl      print
        adrp    x3, table
        ldr     x3, [x3, :lo12:table]      // ABS64 data word: address of value
        ldr     w0, [x3]
        movz    x4, #:abs_g1:value
        movk    x4, #:abs_g0_nc:value
        ldr     w5, [x4]
        add     w0, w0, w5                 // 21 + 21
        mov     x8, #93                    // exit
        svc     #0
        .type   print, %function
print:  mov     x0, #1
        mov     x2, #6
        mov     x8, #64                    // write
        svc     #0
        ret
        .data
message: .ascii "hello\n"
        .balign 8
table:  .xword  value
value:  .word   21
ASM

compile_for aarch64_be-linux-gnu be.o be.s
run_capture link "$QUARN" -static -o be be.o
expect_eq "big-endian link" 0 "$link_status"
capture header llvm-readelf -h be
expect_contains "big-endian output" "big endian" "$header"
run_capture run qemu-aarch64_be ./be
expect_eq "big-endian exit status" 42 "$run_status"
expect_eq "big-endian output" "hello" "$run_out"
# The same program, little-endian, for comparison of the words.
compile_for aarch64-linux-gnu le.o be.s
run_capture link "$QUARN" -static -o le le.o
run_capture run qemu-aarch64 ./le
expect_eq "little-endian exit status" 42 "$run_status"

# ILP32: the 32-bit flavour is chosen for an ELF32 AArch64 object and
# reports every relocation but the null one.
write_file ilp32.s <<'ASM'
        .text
        .globl  _start
_start: bl      far
        .data
        .word   _start
ASM
compile_for aarch64-linux-gnu_ilp32 ilp32.o ilp32.s -fintegrated-as
run_capture link "$QUARN" -o ilp32 ilp32.o
expect_eq "ILP32 link status" 1 "$link_status"
expect_contains "ILP32 relocation rejected" "Invalid/unrecognized reloc reloc" "$link_err"

# A relocation code inside the table's ranges without a row: the link
# fails with a message naming it, without a crash.
write_file badreloc.s <<'ASM'
        .text
        .globl  _start
_start: nop
        .reloc  4, R_AARCH64_MOVW_PREL_G0, _start
        nop
        ret
ASM
compile_for aarch64-linux-gnu badreloc.o badreloc.s
run_capture link "$QUARN" -o bad badreloc.o
expect_eq "unsupported relocation status" 1 "$link_status"
expect_contains "unsupported relocation message" "invalid reloc 287" "$link_err"

# A REL relocation section (R_AARCH64_ABS64) is an ordinary error.
expect_rel_section_refused 64 little 183 257
