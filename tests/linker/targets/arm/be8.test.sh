# A freestanding big-endian ARM program linked with --be8: ARM and Thumb
# code come out in little-endian instruction order, literal pools and data
# stay big-endian, and a long-branch stub has little-endian instructions
# with a big-endian address word. Runs under qemu-armeb when it exists.
source "$QUARN_E2E_LIB"
require_tools qemu-armeb

write_file be.s <<'ASM'
        .syntax unified
        .text
        .global _start
        .arm
_start:
        bl      far_thumb               @ 48 MB away: a stub
        ldr     r1, =0x11223344
        ldr     r2, lit
        cmp     r1, r2
        movne   r0, #1
        bne     done
        bl      near_thumb              @ BLX
        bl      c_part
        add     r0, r4, r5
        add     r0, r0, r6
done:
        mov     r7, #1
        svc     #0
lit:
        .word   0x11223344
        .thumb
        .type   near_thumb, %function
        .thumb_func
near_thumb:
        push    {lr}
        movs    r5, #12
        bl      thumb_leaf              @ a 32-bit Thumb instruction
        pop     {pc}
        .type   thumb_leaf, %function
        .thumb_func
thumb_leaf:
        bx      lr

        .section .text.far, "ax", %progbits
        .space  0x3000000
        .thumb
        .type   far_thumb, %function
        .thumb_func
far_thumb:
        movs    r4, #20
        bx      lr
ASM

# C code too: compiled Thumb with its own literal and data.
write_file part.c <<'C'
static volatile unsigned int word = 0x01020304;
int c_part_value(void) { return word == 0x01020304 ? 10 : 100; }
C

write_file part_call.s <<'ASM'
        .syntax unified
        .arm
        .text
        .global c_part
        .type   c_part, %function
c_part:
        push    {lr}
        bl      c_part_value
        mov     r6, r0
        pop     {pc}
ASM

triple=armebv7a-linux-gnueabi
compile_for $triple be.o be.s
compile_for $triple part.o part.c -O1 -mthumb -ffreestanding
compile_for $triple part_call.o part_call.s

run_capture link "$QUARN" --be8 -static -o be8 be.o part_call.o part.o
expect_eq "link status" 0 "$link_status"
expect_eq "link messages" "" "$link_err"

# The bytes at symbol SYM + OFFSET, COUNT of them, as hex.
# Name, type, address and offset of a section header line.
section_fields() {
  llvm-readelf -S --wide "$1" | grep " $2 " | sed 's/^.*\] *//'
}
text_line=$(section_fields be8 .text)
text_addr=$((16#$(echo "$text_line" | awk '{print $3}')))
text_off=$((16#$(echo "$text_line" | awk '{print $4}')))
symbol() {
  awk -v n="$1" '$8 == n { print $2; exit }' < <(llvm-readelf -s --wide be8)
}
bytes_at() {
  local addr=$(( (16#$(symbol "$1") & ~1) + $2 ))
  od -An -tx1 -v -j $((addr - text_addr + text_off)) -N "$3" be8 | tr -d ' \n'
}

# ARM code: each word byte-reversed (mov r7, #1 is e3a07001).
expect_eq "ARM instruction" 0170a0e3 "$(bytes_at done 0 4)"
# A literal after $d keeps its big-endian order.
expect_eq "literal" 11223344 "$(bytes_at lit 0 4)"
# Thumb code: halfwords swapped; push {lr} is b500, movs r5, #12 is 250c,
# pop {pc} is bd00.
expect_eq "Thumb instructions" 00b50c25 "$(bytes_at near_thumb 0 4)"
expect_eq "Thumb POP" 00bd "$(bytes_at near_thumb 8 2)"
# The 32-bit BL: two little-endian halfwords, first halfword first.
bl=$(bytes_at near_thumb 4 4)
expect_eq "Thumb BL halfword order" f0 "${bl:2:2}"
expect_eq "Thumb BL second halfword" f8 "${bl:6:2}"

# The first BL goes to a stub: ldr pc, [pc, #-4] little-endian, then the
# address of far_thumb (with its Thumb bit) big-endian.
bl_word=$(bytes_at _start 0 4)
expect_eq "BL to the stub" eb "${bl_word:6:2}"
imm=$((16#${bl_word:4:2}${bl_word:2:2}${bl_word:0:2}))
(( imm & 0x800000 )) && imm=$((imm - 0x1000000))
start=$((16#$(symbol _start)))
stub=$((start + 8 + imm * 4))
stub_bytes=$(od -An -tx1 -v -j $((stub - text_addr + text_off)) -N 8 be8 | tr -d ' \n')
far=$(symbol far_thumb)
expect_eq "stub code" 04f01fe5 "${stub_bytes:0:8}"
expect_eq "stub address word" "$far" "${stub_bytes:8:8}"

# The same link without --be8 keeps big-endian instructions.
run_capture link32 "$QUARN" -static -o be32 be.o part_call.o part.o
expect_eq "BE32 link status" 0 "$link32_status"
line32=$(section_fields be32 .text)
off32=$((16#$(echo "$line32" | awk '{print $4}')))
addr32=$((16#$(echo "$line32" | awk '{print $3}')))
done32=$((16#$(awk '$8 == "done" { print $2; exit }' < <(llvm-readelf -s --wide be32))))
expect_eq "BE32 ARM instruction" e3a07001 \
  "$(od -An -tx1 -v -j $((done32 - addr32 + off32)) -N 4 be32 | tr -d ' \n')"

# Two copies of one COMDAT group: the dropped copy keeps its mapping
# symbols but has no bytes in the output, and is left alone.
write_file group.s <<'ASM'
        .syntax unified
        .section .text.shared, "axG", %progbits, shared_fn, comdat
        .global shared_fn
        .type   shared_fn, %function
        .thumb
        .thumb_func
shared_fn:
        movs    r0, #7
        bx      lr
        .word   0xaabbccdd
ASM
write_file group_main.s <<'ASM'
        .syntax unified
        .text
        .global _start
        .arm
_start:
        bl      shared_fn
        mov     r7, #1
        svc     #0
ASM
compile_for $triple group1.o group.s
cp group1.o group2.o
compile_for $triple group_main.o group_main.s
run_capture glink "$QUARN" --be8 -static -o group group_main.o group1.o group2.o
expect_eq "COMDAT link status" 0 "$glink_status"
expect_eq "COMDAT link messages" "" "$glink_err"
text_line=$(section_fields group .text)
text_addr=$((16#$(echo "$text_line" | awk '{print $3}')))
text_off=$((16#$(echo "$text_line" | awk '{print $4}')))
shared=$(( 16#$(awk '$8 == "shared_fn" { print $2; exit }' < <(llvm-readelf -s --wide group)) & ~1 ))
expect_eq "kept copy converted" 07207047aabbccdd \
  "$(od -An -tx1 -v -j $((shared - text_addr + text_off)) -N 8 group | tr -d ' \n')"

run_capture run qemu-armeb ./be8
# 20 from the far Thumb function, 12 near, 10 from C.
expect_eq "exit status" 42 "$run_status"
run_capture grun qemu-armeb ./group
expect_eq "COMDAT exit status" 7 "$grun_status"

# Data sections whose bytes have no single output place (merged constants,
# the frame table) may carry data mapping symbols: they hold no code and
# are left alone, and the code that loads from them still converts.
write_file merged.s <<'ASM'
        .syntax unified
        .text
        .global _start
        .arm
_start:
        ldr     r1, =value
        ldr     r0, [r1]
        mov     r7, #1
        svc     #0
        .section .rodata.cst4, "aM", %progbits, 4
        .p2align 2
"$d.cst":
value:
        .word   0x0000002a
        .section .eh_frame, "a", %progbits
"$d.frame":
        .word   0
ASM
compile_for $triple merged.o merged.s
run_capture mlink "$QUARN" --be8 -static -o merged merged.o
expect_eq "merged-data link status" 0 "$mlink_status"
expect_eq "merged-data link messages" "" "$mlink_err"
expect_eq "merged constant big-endian" "0000002a" \
  "$(llvm-objdump -s -j .rodata merged | tail -n 1 | awk '{ print $2 }')"
run_capture mrun qemu-armeb ./merged
expect_eq "merged-data exit status" 42 "$mrun_status"
