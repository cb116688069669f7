# Thumb-2 branches whose first halfword ends a 4 KB page, after a 32-bit
# instruction, with their target in the same page: with --fix-cortex-a8
# they go through stubs after the code (a BL keeps its kind, a BNE.W
# becomes B.W to a stub that repeats the condition); the program still
# computes the same result under qemu-arm.
source "$QUARN_E2E_LIB"

write_file a8.s <<'ASM'
        .syntax unified
        .thumb
        .text
        .global _start
        .type   _start, %function
        .thumb_func
_start:
        movs    r4, #0
        bl      case_bl
        bl      case_bcond
        mov     r0, r4
        movs    r7, #1
        svc     #0

        .balign 4096
        .type   target, %function
        .thumb_func
target:                                 @ page offset 0
        adds    r4, #20
        bx      lr
        .type   case_bl, %function
        .thumb_func
case_bl:                                @ page offset 4
        push    {lr}
        .space  0xffa - 6, 0
        adds.w  r4, r4, #1              @ 0xffa: 32-bit, not a branch
        bl      target                  @ 0xffe: back into its own page
        pop     {pc}

        .type   case_bcond, %function
        .thumb_func
case_bcond:                             @ 0x1004
        push    {lr}
        b.n     check
skip:                                   @ 0x1008
        adds    r4, #10
        pop     {pc}
check:
        .space  0x1ffa - 0x100c, 0
        cmp.w   r4, #21                 @ 0x1ffa
        bne.w   skip                    @ 0x1ffe: not taken
        adds    r4, #21
        pop     {pc}
ASM

compile_for armv7a-linux-gnueabihf a8.o a8.s

symbol() {
  awk -v n="$2" '$8 == n { print $2; exit }' < <(llvm-readelf -s --wide "$1")
}
# The line of address ADDR (hex, no 0x) in the disassembly DIS.
insn_at() {
  grep -m 1 -E "^ *$2:" <<< "$1"
}

for fix in --fix-cortex-a8 --no-fix-cortex-a8; do
  run_capture link "$QUARN" $fix -static -o "a8$fix" a8.o
  expect_eq "link status $fix" 0 "$link_status"
  expect_eq "link messages $fix" "" "$link_err"
  run_capture run qemu-arm "./a8$fix"
  # 1 + 20, then the not-taken BNE falls through: + 21.
  expect_eq "exit status $fix" 42 "$run_status"
done

exe=a8--fix-cortex-a8
page=$(( 16#$(symbol $exe target) & ~1 ))
bl_addr=$(printf '%x' $((page + 0xffe)))
bcond_addr=$(printf '%x' $((page + 0x1ffe)))
target_hex=$(printf '%x' "$page")
capture fixed llvm-objdump -d --no-show-raw-insn $exe
capture unfixed llvm-objdump -d --no-show-raw-insn a8--no-fix-cortex-a8

# The BL now goes to a stub, which branches on to the target.
bl_line=$(insn_at "$fixed" "$bl_addr")
expect_contains "BL at the page end" "bl" "$bl_line"
expect_not_contains "BL no longer direct" "<target>" "$bl_line"
bl_stub=$(echo "$bl_line" | sed -E 's/.*bl[[:space:]]+0x([0-9a-f]+).*/\1/')
expect_contains "BL stub" "b.w" "$(insn_at "$fixed" "$bl_stub")"
expect_contains "BL stub target" "0x$target_hex <target>" "$(insn_at "$fixed" "$bl_stub")"

# BNE.W became B.W to a stub that starts with BNE (bytes 01 d1) to its
# second B.W, which goes to the branch target; its first B.W returns to the
# instruction after the replaced branch.
bcond_line=$(insn_at "$fixed" "$bcond_addr")
expect_contains "BNE.W replaced" "b.w" "$bcond_line"
bcond_stub=$(echo "$bcond_line" | sed -E 's/.*b\.w[[:space:]]+0x([0-9a-f]+).*/\1/')
expect_contains "stub condition" "bne" "$(insn_at "$fixed" "$bcond_stub")"
raw=$(llvm-objdump -d "$exe" | grep -E "^ *$bcond_stub:" | sed -n 1p)
expect_contains "stub first halfword" "01 d1" "$raw"
next=$(printf '%x' $((16#$bcond_stub + 2)))
back=$(printf '%x' $((page + 0x2002)))
expect_contains "stub falls back" "0x$back" "$(insn_at "$fixed" "$next")"
last=$(printf '%x' $((16#$bcond_stub + 6)))
expect_contains "stub goes to the target" "<skip>" "$(insn_at "$fixed" "$last")"

# Without the fix the branches stay as they were.
expect_contains "direct BL" "<target>" "$(insn_at "$unfixed" "$bl_addr")"
expect_contains "direct BNE.W" "bne.w" "$(insn_at "$unfixed" "$bcond_addr")"
