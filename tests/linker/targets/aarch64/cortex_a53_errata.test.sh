# The Cortex-A53 erratum fixes on a program with an ADRP at page offset
# 0xff8 followed by a store and a load based on the ADRP's register
# (843419), and a store followed by a multiply-accumulate (835769). With
# the data far away the load moves to a stub and a branch takes its place;
# with the data within 1 MiB the ADRP becomes an ADR instead. Every form
# computes the same result.
source "$QUARN_E2E_LIB"

A64=aarch64-linux-gnu

write_file errata.s <<'ASM'
        .section .text,"ax",%progbits
        .p2align 12
        .globl  _start
_start: mov     x2, #5
        mov     x4, #6
        mov     x5, #2
        mov     x6, #0
        sub     sp, sp, #32
        mov     x7, sp
        b       1f
        .org    0xff8
1:      adrp    x0, value
        str     x2, [sp, #16]
        ldr     x1, [x0, :lo12:value]
        str     x4, [x7]
        madd    x3, x4, x5, x6
        add     x0, x1, x3
        add     sp, sp, #32
        mov     x8, #93
        svc     #0

        .section .fardata,"aw",%progbits
        .p2align 3
value:  .quad   30
ASM
compile_for $A64 errata.o errata.s
for where in far:0x10000000 near:0x480000; do
  write_file ${where%%:*}.lds <<LDS
SECTIONS
{
  .text 0x400000 : { *(.text*) }
  .fardata ${where#*:} : { *(.fardata) }
}
LDS
done

disasm() {
  llvm-objdump -d --no-show-raw-insn "$1" | awk '$1 ~ /^40(0ff8|0ffc|10[0-2][0-9a-f]):$/' \
    | sed 's/ *<.*>//; s/[[:space:]]\+/ /g; s/^ //'
}
run() {
  set +e; qemu-aarch64 "./$1"; local status=$?; set -e
  expect_eq "$1 result" 42 "$status"
}

# Unfixed: the sequence stays as it is.
run_capture link "$QUARN" -static -T far.lds errata.o -o plain
expect_eq "plain link" 0 "$link_status"
run plain
expect_eq "plain code" "400ff8: adrp x0, 0x10000000
400ffc: str x2, [sp, #16]
401000: ldr x1, [x0]
401004: str x4, [x7]
401008: madd x3, x4, x5, x6
40100c: add x0, x1, x3" "$(disasm plain | head -6)"

# Both fixes: each site branches to its stub, which holds the moved
# instruction (the load relocated) and branches back.
run_capture link "$QUARN" -static -T far.lds --fix-cortex-a53-843419 --fix-cortex-a53-835769 \
  errata.o -o fixed
expect_eq "fixed link" 0 "$link_status"
expect_eq "835769 message" \
  'Erratum 835769 found and fixed at "errata.o", section 2, offset 0x00001004.' "$link_err"
run fixed
expect_eq "fixed code" "400ff8: adrp x0, 0x10000000
400ffc: str x2, [sp, #16]
401000: b 0x40101c
401004: str x4, [x7]
401008: b 0x401024
40100c: add x0, x1, x3
401010: add sp, sp, #32
401014: mov x8, #93
401018: svc #0
40101c: ldr x1, [x0]
401020: b 0x401004
401024: madd x3, x4, x5, x6
401028: b 0x40100c" "$(disasm fixed)"

# Data within 1 MiB: the ADRP turns into an ADR, the load stays.
run_capture link "$QUARN" -static -T near.lds --fix-cortex-a53-843419 errata.o -o near
expect_eq "near link" 0 "$link_status"
expect_eq "near link messages" "" "$link_err"
run near
expect_eq "near code" "400ff8: adr x0, #520200
400ffc: str x2, [sp, #16]
401000: ldr x1, [x0]
401004: str x4, [x7]
401008: madd x3, x4, x5, x6" "$(disasm near | head -5)"

# Through the compiler driver.
run_capture link clang --target=$A64 --ld-path="$QUARN" -nostdlib -static -Wl,-T,far.lds \
  -Wl,--fix-cortex-a53-843419 -Wl,--fix-cortex-a53-835769 errata.o -o fixed-clang
expect_eq "clang link" 0 "$link_status"
run fixed-clang
expect_eq "clang-linked code" "$(disasm fixed)" "$(disasm fixed-clang)"

# Words that only a data mapping symbol marks are not code: no fix.
write_file nomap.s <<'ASM'
        .section .text,"ax",%progbits
        .p2align 12
        .globl  _start
_start: .org    0xff8
        .word   0x90000000
        .word   0xf9000be2
        .word   0xf9400001
ASM
compile_for $A64 nomap.o nomap.s
run_capture link "$QUARN" -static -T far.lds --fix-cortex-a53-843419 nomap.o -o nomap
expect_eq "data words: link" 0 "$link_status"
expect_contains "data words: unchanged" "401000: 01 00 40 f9 .word 0xf9400001" "$(disasm nomap)"
