# Calls whose destinations a linker script puts beyond the 128 MiB reach
# of BL go through stubs: an ADRP stub for 256 MiB, a long-branch stub for
# 8 GiB (absolute in a static program, PC-relative in a PIE). The programs
# run and the stubs hold exactly the expected words; the stub-group size
# variants settle and run too.
source "$QUARN_E2E_LIB"

A64=aarch64-linux-gnu

write_file far.s <<'ASM'
        .text
        .globl  _start
_start: mov     x19, #0
        bl      far_add
        bl      farther
        mov     x0, x19
        mov     x8, #93
        svc     #0
        .globl  near_fn
near_fn:
        add     x19, x19, #1
        ret

        .section .far1,"ax",%progbits
        .globl  far_add
far_add:
        str     x30, [sp, #-16]!
        add     x19, x19, #10
        bl      near_fn
        ldr     x30, [sp], #16
        ret

        .section .far2,"ax",%progbits
        .globl  farther
farther:
        str     x30, [sp, #-16]!
        add     x19, x19, #20
        bl      far_add
        ldr     x30, [sp], #16
        ret
ASM
write_file far.lds <<'LDS'
SECTIONS
{
  .text 0x400000 : { *(.text*) }
  .far1 0x10000000 : { *(.far1) }
  .far2 0x200000000 : { *(.far2) }
}
LDS
compile_for $A64 far.o far.s

# The target of the BL at ADDRESS in the disassembly of FILE.
bl_target() {
  llvm-objdump -d --no-show-raw-insn "$1" | awk -v a="$2:" '$1 == a && $2 == "bl" { print $3 }'
}
# COUNT 32-bit words of section SECTION of FILE from ADDRESS (hex, no 0x),
# as hex numbers (instructions are little-endian).
words_at() {
  local file=$1 section=$2 addr=$3 count=$4
  llvm-objdump -s -j "$section" "$file" | awk -v a=$((16#$addr)) -v n="$count" '
    function hex(h,   v, i) {
      v = 0
      for (i = 1; i <= length(h); i++) v = v * 16 + index("0123456789abcdef", substr(h, i, 1)) - 1
      return v
    }
    /^ [0-9a-f]+ / {
      base = hex($1)
      for (i = 2; i <= 5; i++) {
        if ($i !~ /^[0-9a-f]+$/) continue
        w = substr($i, 7, 2) substr($i, 5, 2) substr($i, 3, 2) substr($i, 1, 2)
        at = base + 4 * (i - 2)
        if (at >= a && at < a + 4 * n) printf "%s ", w
      }
    }'
}

run_capture link "$QUARN" -static -T far.lds far.o -o far
expect_eq "static link" 0 "$link_status"
expect_eq "static link messages" "" "$link_err"
set +e; qemu-aarch64 ./far; status=$?; set -e
expect_eq "static program" 42 "$status"

# _start -> far_add (256 MiB): an ADRP stub after _start's section.
stub=$(bl_target far 400004)
expect_eq "first call goes to a stub" 0x400020 "$stub"
expect_eq "ADRP stub words" "9007e010 91000210 d61f0200 00000000 " "$(words_at far .text 400020 4)"
# _start -> farther (8 GiB): the absolute long branch with its literal.
expect_eq "second call goes to a stub" 0x400030 "$(bl_target far 400008)"
expect_eq "long stub words" "58000050 d61f0200 00000000 00000002 " "$(words_at far .text 400030 4)"
# far_add -> near_fn back down: an ADRP stub after .far1, low 12 bits 0x18.
expect_eq "back call goes to a stub" 0x10000014 "$(bl_target far 10000008)"
expect_eq "back stub words" "90f82010 91006210 d61f0200 00000000 " "$(words_at far .far1 10000014 4)"

# farther -> far_add: absolute literal 0x10000000.
expect_eq "far2 stub words" "58000050 d61f0200 10000000 00000000 " \
  "$(words_at far .far2 200000014 4)"

# Through the compiler driver.
run_capture link clang --target=$A64 --ld-path="$QUARN" -nostdlib -static -Wl,-T,far.lds far.o \
  -o far-clang
expect_eq "clang link" 0 "$link_status"
set +e; qemu-aarch64 ./far-clang; status=$?; set -e
expect_eq "clang-linked program" 42 "$status"

# A PIE gets the position-independent long branch: the literal is the
# distance from the ADR, 0x200000000 - 0x400034.
run_capture link "$QUARN" -pie -T far.lds far.o -o far-pie
expect_eq "pie link" 0 "$link_status"
expect_eq "pie long stub" "58000090 10000011 8b110210 d61f0200 ffbfffcc 00000001 " \
  "$(words_at far-pie .text 400030 6)"

# Every group size settles and runs; negative sizes act like positive.
for g in 0 4096 -4096 0x8000000; do
  run_capture link "$QUARN" -static --stub-group-size=$g -T far.lds far.o -o far-$g
  expect_eq "link with group size $g" 0 "$link_status"
  set +e; qemu-aarch64 ./far-$g; status=$?; set -e
  expect_eq "program with group size $g" 42 "$status"
done
cmp far-4096 far--4096 || fail "--stub-group-size=-4096 differs from 4096"

# A call to an undefined weak function out of reach gets no stub: the
# branch overflows.
write_file weak.s <<'ASM'
        .section .far1,"ax",%progbits
        .weak   missing
        .globl  _start
_start: bl      missing
        ret
ASM
compile_for $A64 weak.o weak.s
run_capture link "$QUARN" -static -T far.lds weak.o -o weak
expect_contains "weak call overflows" "relocation overflow in R_AARCH64_CALL26" "$link_err"
