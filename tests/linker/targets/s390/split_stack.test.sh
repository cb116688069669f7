# Calls from split-stack code to functions without split stacks: the
# caller's frame request grows by --split-stack-adjust-size where its
# check can take the larger size (alfi/algfi), its check becomes no-ops and
# the call of __morestack unconditional where it cannot (ahi/aghi), and an
# unconditional prologue only gets the larger frame. 64-bit inputs come
# from the assembler, 31-bit ones from the test-only object writer.
source "$QUARN_E2E_LIB"
source "$(dirname "${BASH_SOURCE[0]}")/fixtures.sh"

# bytes HEX OFFSET LENGTH
bytes() { echo "${1:$((2 * $2)):$((2 * $3))}"; }

write_file caller64.s <<'S'
	.section .note.GNU-split-stack,"",@progbits
	.text
	.globl	caller_alfi
	.type	caller_alfi,@function
caller_alfi:
	ear	%r1, %a0
	sllg	%r1, %r1, 32
	ear	%r1, %a1
	lg	%r0, 56(%r1)
	algfi	%r0, 160
	cgr	%r15, %r0
	larl	%r1, .Lblock1
	brcl	4, __morestack
	brasl	%r14, callee
	br	%r14
	.size	caller_alfi, .-caller_alfi
	.globl	caller_aghi
	.type	caller_aghi,@function
caller_aghi:
	ear	%r1, %a0
	sllg	%r1, %r1, 32
	ear	%r1, %a1
	lg	%r0, 56(%r1)
	aghi	%r0, 160
	cgr	%r15, %r0
	larl	%r1, .Lblock2
	brcl	4, __morestack
	brasl	%r14, callee
	br	%r14
	.size	caller_aghi, .-caller_aghi
	.globl	caller_uncond
	.type	caller_uncond,@function
caller_uncond:
	larl	%r1, .Lblock3
	brcl	15, __morestack
	brasl	%r14, callee
	br	%r14
	.size	caller_uncond, .-caller_uncond
	.globl	caller_own
	.type	caller_own,@function
caller_own:
	ear	%r1, %a0
	sllg	%r1, %r1, 32
	ear	%r1, %a1
	lg	%r0, 56(%r1)
	algfi	%r0, 160
	cgr	%r15, %r0
	larl	%r1, .Lblock4
	brcl	4, __morestack
	brasl	%r14, sibling
	br	%r14
	.size	caller_own, .-caller_own
	.globl	sibling
	.type	sibling,@function
sibling:
	br	%r14
	.size	sibling, .-sibling
	.globl	__morestack
	.type	__morestack,@function
__morestack:
	br	%r14
	.size	__morestack, .-__morestack
	.section .rodata
	.p2align 3
.Lblock1:
	.quad	160, 0
.Lblock2:
	.quad	160, 0
.Lblock3:
	.quad	200, 0
.Lblock4:
	.quad	160, 0
S
write_file callee64.s <<'S'
	.text
	.globl	callee
	.type	callee,@function
callee:
	br	%r14
	.size	callee, .-callee
	.globl	_start
_start:
	br	%r14
S
compile_for s390x-linux-gnu caller64.o caller64.s
compile_for s390x-linux-gnu callee64.o callee64.s
run_capture link "$QUARN" -o ss64 caller64.o callee64.o
expect_eq "64-bit link: $link_err" 0 "$link_status"
text=$(section_hex ss64 .text)
rodata=$(section_hex ss64 .rodata)
# algfi takes 160 + 0x4000; the check stays.
expect_eq "algfi immediate" "c20a000040a0" "$(bytes "$text" 20 6)"
expect_eq "conditional call kept" "c044" "$(bytes "$text" 36 2)"
# aghi cannot: 28 bytes of no-ops and brcl 15.
expect_eq "aghi check gone" "$(printf '07%.0s' $(seq 28))" "$(bytes "$text" 50 28)"
expect_eq "call made unconditional" "c0f4" "$(bytes "$text" 84 2)"
# The parameter blocks: 160 + 0x4000 twice, 200 + 0x4000, and the block of
# a function calling split-stack code only is left alone.
expect_eq "parameter blocks" \
  "00000000000040a0000000000000000000000000000040a0000000000000000000000000000040c8000000000000000000000000000000a00000000000000000" \
  "$rodata"
# Another adjustment size.
run_capture link "$QUARN" -o ss64b --split-stack-adjust-size=0x100 caller64.o callee64.o
expect_eq "64-bit link with 0x100: $link_err" 0 "$link_status"
expect_eq "algfi with 0x100" "c20a000001a0" "$(bytes "$(section_hex ss64b .text)" 20 6)"

# 31-bit: alfi, ahi, and a prologue behind the 12-byte profiling call.
split32() {
  local block2=$1 notes=$2
  cat <<DESC
elf 32 big 22
section .text progbits ax 4
data .text b24f0010 58001020 c20b00000060 19f0 c01000000000 c04400000000 c0e500000000 07fe
data .text b24f0010 58001020 a70a0060 19f0 c01000000000 c04400000000 c0e500000000 07fe
data .text 50e0f004 a7150006 00000000 00000000 18e15ae010005a1010040dee 58e0f004
data .text c01000000000 c0f400000000 c0e500000000 07fe
data .text 07fe
section .rodata progbits a 4
data .rodata 00000060 00000000 $block2 00000000 000000c8 00000000
section .note.GNU-split-stack progbits - 1
$notes
symbol .text local section .text 0
symbol .rodata local section .rodata 0
symbol caller_alfi global func .text 0 36
symbol caller_ahi global func .text 36 34
symbol caller_prof global func .text 70 52
symbol __morestack global func .text 122 2
symbol callee global notype undef 0
rela .text 18 .rodata 19 2
rela .text 24 __morestack 20 2
rela .text 30 callee 20 2
rela .text 52 .rodata 19 10
rela .text 58 __morestack 20 2
rela .text 64 callee 20 2
rela .text 104 .rodata 19 18
rela .text 110 __morestack 20 2
rela .text 116 callee 20 2
DESC
}
split32 00000060 "" > caller32.txt
write_file callee32.txt <<'DESC'
elf 32 big 22
section .text progbits ax 4
data .text 07fe 07fe
symbol callee global func .text 0 2
symbol _start global func .text 2 2
DESC
"$WRITER" caller32.txt caller32.o || fail "writer refused caller32.txt"
"$WRITER" callee32.txt callee32.o || fail "writer refused callee32.txt"
run_capture link "$QUARN" -o ss32 caller32.o callee32.o
expect_eq "31-bit link: $link_err" 0 "$link_status"
text=$(section_hex ss32 .text)
expect_eq "alfi immediate" "c20b00004060" "$(bytes "$text" 8 6)"
expect_eq "alfi check kept" "c044" "$(bytes "$text" 22 2)"
expect_eq "ahi check gone" "$(printf '07%.0s' $(seq 14))" "$(bytes "$text" 36 14)"
expect_eq "ahi call made unconditional" "c0f4" "$(bytes "$text" 56 2)"
expect_eq "profiling call untouched" \
  "50e0f004a71500060000000000000000""18e15ae010005a1010040dee58e0f004" "$(bytes "$text" 70 32)"
expect_eq "31-bit parameter blocks" "000040600000000000004060000000000000""40c800000000" \
  "$(section_hex ss32 .rodata)"

# A block whose frame size differs from the check's is not patched.
split32 00000064 "" > bad32.txt
"$WRITER" bad32.txt bad32.o || fail "writer refused bad32.txt"
run_capture link "$QUARN" -o bad32 bad32.o callee32.o
expect_eq "mismatch fails" 1 "$link_status"
expect_contains "mismatch message" \
  "bad32.o: failed to match split-stack sequence at section 1 offset 24" "$link_err"
# ... unless the object says some of its code has no split stacks.
split32 00000064 "section .note.GNU-no-split-stack progbits - 1" > quiet32.txt
"$WRITER" quiet32.txt quiet32.o || fail "writer refused quiet32.txt"
run_capture link "$QUARN" -o quiet32 quiet32.o callee32.o
expect_eq "mismatch with .note.GNU-no-split-stack: $link_err" 0 "$link_status"
