# Jumps between standard MIPS and microMIPS code become JALX: a microMIPS
# JAL to standard code and a standard JAL to microMIPS code, with the
# target field taken at the JALX scale. The entry point of microMIPS code
# is odd.
source "$QUARN_E2E_LIB"

write_file mm.s <<'ASM'
        .text
        .set    noreorder
        .set    micromips
        .globl  __start
        .ent    __start
__start:
        jal     standard
        nop
        b       __start
        nop
        .end    __start

        .globl  compressed
        .ent    compressed
compressed:
        jrc     $ra
        .end    compressed

        .set    nomicromips
        .align  4
        .globl  standard
        .ent    standard
standard:
        jal     compressed
        nop
        jr      $ra
        nop
        .end    standard
ASM
compile_for mipsel-linux-gnu mm.o mm.s -mno-abicalls -fno-pic
run_capture link "$QUARN" -static -o mm mm.o
expect_eq "link status ($link_err)" 0 "$link_status"

# .text follows .MIPS.abiflags and .reginfo at 0x400110.
write_file expected <<'DIS'
00400110 <__start>:
  400110: 10 f0 4c 00  	jalx	0x400130 <standard>
  400114: 00 00 00 00  	nop
  400118: 00 94 fa ff  	b	-0x8 <__start>
  40011c: 00 00 00 00  	nop
DIS
capture dis llvm-objdump -d --print-imm-hex mm
got=$(sed -n '/<__start>:/,/^$/p' <<< "$dis" | sed '/^$/d')
expect_eq "microMIPS JAL to standard code" "$(cat expected)" "$got"

# The standard JAL to microMIPS code: JALX (opcode 0x1d) to
# (0x400120 | 1) >> 2.
capture word llvm-objdump -s -j .text --start-address=0x400130 --stop-address=0x400134 mm
expect_contains "standard JAL to microMIPS code" " 400130 48001074 " "$word"

capture header llvm-readelf -h mm
expect_contains "odd entry point" "Entry point address:               0x400111" "$header"
