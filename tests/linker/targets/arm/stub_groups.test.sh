# Many stub groups: a chain of Thumb functions 512 KB apart on an ARMv5TE
# core (Thumb BL reaches 4 MB), each calling one several megabytes away, so
# that most calls need stubs and every group gets its own table. Growing
# tables move the code after them, and the relaxation must settle whatever
# the group size. Then the ARMv4 BX rewrites: --fix-v4bx turns BX into
# MOV PC, --fix-v4bx-interworking branches to a per-register stub.
source "$QUARN_E2E_LIB"

n=24
{
  cat <<'ASM'
        .syntax unified
        .arm
        .text
        .global _start
        .type   _start, %function
_start:
        mov     r0, #24
        mov     r1, #0
        blx     f0
        mov     r0, r1
        mov     r7, #1
        svc     #0
ASM
  for ((i = 0; i < n; i++)); do
    next=$(( (i * 7 + 5) % n ))
    cat <<ASM
        .section .text.f$i, "ax", %progbits
        .thumb
        .p2align 1
        .global f$i
        .type   f$i, %function
        .thumb_func
f$i:
        cmp     r0, #0
        beq     1f
        push    {r4, lr}
        subs    r0, r0, #1
        adds    r1, r1, #1
        bl      f$next
        pop     {r4, pc}
1:      bx      lr
        .space  0x80000
ASM
  done
} > chain.s
compile_for arm-linux-gnueabi chain.o chain.s -march=armv5te

for size in 0x100000 -0x100000 0x40000 1; do
  run_capture link "$QUARN" -static --stub-group-size=$size -o chain-$size chain.o
  expect_eq "group size $size: link status" 0 "$link_status"
  expect_eq "group size $size: link messages" "" "$link_err"
  # Every function is visited once along the chain.
  run_capture run run_arm ./chain-$size
  expect_eq "group size $size: calls along the chain" 24 "$run_status"
  # Thumb-to-Thumb stubs without BLX: bx pc; nop; ldr ip, [pc]; bx ip.
  stubs=$(llvm-readelf -x .text chain-$size | grep -o "7847c046 00c09fe5" | wc -l)
  [ "$stubs" -ge 5 ] || fail "group size $size: only $stubs long Thumb stubs"
done

write_file v4bx.s <<'ASM'
        .syntax unified
        .arm
        .text
        .global _start
        .type   _start, %function
_start:
        mov     r0, #5
        adr     r3, a_add2
        mov     lr, pc
        .reloc  ., R_ARM_V4BX, 0
        bx      r3
        adr     r3, t_add4
        orr     r3, r3, #1
        mov     lr, pc
        .reloc  ., R_ARM_V4BX, 0
        bx      r3
        mov     r7, #1
        svc     #0

a_add2:
        add     r0, r0, #2
        .reloc  ., R_ARM_V4BX, 0
        bx      lr

        .thumb
        .type   t_add4, %function
        .thumb_func
t_add4:
        adds    r0, r0, #4
        bx      lr
ASM
compile_for arm-linux-gnueabi v4bx.o v4bx.s -march=armv4t

# The words of .text from _start on, one per line.
text_words() {
  llvm-readelf -x .text "$1" | awk '/^0x/ { for (i = 2; i <= 5 && i <= NF; i++) if ($i ~ /^[0-9a-f]+$/ && length($i) == 8) print $i }'
}

while read -r mode expected; do
  opts=()
  [ "$mode" != none ] && opts=("$mode")
  run_capture link "$QUARN" -static "${opts[@]}" -o v4bx-$mode v4bx.o
  expect_eq "$mode: link status" 0 "$link_status"
  expect_eq "$mode: link messages" "" "$link_err"
  expect_eq "$mode: code" "$expected" "$(text_words v4bx-$mode | xargs)"
  run_capture run run_arm ./v4bx-$mode
  expect_eq "$mode: result" 11 "$run_status"
done <<'CASES'
none 0500a0e3 1c308fe2 0fe0a0e1 13ff2fe1 18308fe2 013083e3 0fe0a0e1 13ff2fe1 0170a0e3 000000ef 020080e2 1eff2fe1 001d7047
--fix-v4bx 0500a0e3 1c308fe2 0fe0a0e1 03f0a0e1 18308fe2 013083e3 0fe0a0e1 03f0a0e1 0170a0e3 000000ef 020080e2 0ef0a0e1 001d7047
--fix-v4bx-interworking 0500a0e3 1c308fe2 0fe0a0e1 080000ea 18308fe2 013083e3 0fe0a0e1 040000ea 0170a0e3 000000ef 020080e2 030000ea 001d7047 010013e3 03f0a001 13ff2fe1 01001ee3 0ef0a001 1eff2fe1
CASES
