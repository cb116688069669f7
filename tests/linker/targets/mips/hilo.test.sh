# High/low pairs of REL objects: a %hi/%lo of _gp_disp whose high part
# overflows is reported at the low part, one that fits gives gp - place;
# a high part waits only for low parts of its own section, and one left
# unmatched is reported once and spoils no later pair.
source "$QUARN_E2E_LIB"

write_file gpdisp.s <<'ASM'
        .text
        .set    noreorder
        .globl  __start
        .ent    __start
__start:
        lui     $2, %hi(_gp_disp)
        addiu   $2, $2, %lo(_gp_disp)
        jr      $ra
        nop
        .end    __start
ASM
compile_for mipsel-linux-gnu gpdisp.o gpdisp.s -mno-abicalls -fno-pic

# _gp 0x10000000 against the lui at 0x400110: 0x10000000 - 0x400110 is
# 0x0fbffef0, high part 0xfc0 and low part -0x110 (from the addiu's place
# + 4 back to the lui's).
run_capture link "$QUARN" -static --defsym _gp=0x10000000 -o fits gpdisp.o
expect_eq "fitting _gp_disp link ($link_err)" 0 "$link_status"
capture dis llvm-objdump -d --print-imm-hex fits
expect_contains "high part" "400110: c0 0f 02 3c" "$dis"
expect_contains "low part" "400114: f0 fe 42 24" "$dis"
# _gp_disp stands for a value the relocations compute, not a symbol.
capture syms llvm-readelf -s fits
expect_not_contains "no _gp_disp in the symbol table" "_gp_disp" "$syms"
# Unless the relocations that name it are kept.
run_capture link "$QUARN" -static --emit-relocs --defsym _gp=0x10000000 -o kept gpdisp.o
expect_eq "kept relocations link ($link_err)" 0 "$link_status"
capture relocs llvm-readelf -r kept
expect_contains "kept relocation against _gp_disp" "R_MIPS_HI16            00000000   _gp_disp" "$relocs"

# _gp 0x90000000: the high part 0x8fc0 reads as negative.
run_capture link "$QUARN" -static --defsym _gp=0x90000000 -o overflows gpdisp.o
expect_eq "overflowing _gp_disp status" 1 "$link_status"
expect_contains "overflow message" \
  "gpdisp.o:function __start: error: relocation overflow: 6 against '_gp_disp'" "$link_err"

# A %hi in one section and a %lo of the same symbol in another: the scan
# reports the pair as broken; the output, kept, has the low part applied
# while the high part waited in vain and keeps its input bytes.
write_file split.s <<'ASM'
        .section .text.high,"ax",@progbits
        .globl  __start
__start:
        lui     $2, %hi(value)
        .section .text.low,"ax",@progbits
        addiu   $2, $2, %lo(value)
        .data
        .space  0x8000
value:  .word   1
ASM
compile_for mipsel-linux-gnu split.o split.s -mno-abicalls -fno-pic
run_capture link "$QUARN" -static --noinhibit-exec -o split split.o
expect_eq "split pair link ($link_err)" 0 "$link_status"
expect_contains "split pair reported" "error: split.o: Can't find matching LO16 reloc" "$link_err"
capture dis llvm-objdump -d split
# The assembler stored the section-relative addend's high part, 1.
expect_contains "unpaired high part unchanged" "01 00 02 3c  	lui	\$2, 1" "$dis"
capture syms llvm-readelf -s split
value=$(awk '$NF == "value" { print $2 }' <<< "$syms")
low=$(printf '%02x %02x' $((0x$value & 0xff)) $(((0x$value >> 8) & 0xff)))
expect_contains "paired-less low part applied" "$low 42 24" "$dis"

# A stray %hi of a local symbol in one section, then sound pairs against
# local symbols in later sections: one report for the stray high part.
write_file stray.s <<'ASM'
        .section .text.stray,"ax",@progbits
        .globl  __start
__start:
        lui     $2, %hi(first)
        .section .text.pairs,"ax",@progbits
        lui     $3, %hi(first)
        addiu   $3, $3, %lo(first)
        .section .text.more,"ax",@progbits
        lui     $4, %hi(second)
        addiu   $4, $4, %lo(second)
        .data
first:  .word   1
second: .word   2
ASM
compile_for mipsel-linux-gnu stray.o stray.s -mno-abicalls -fno-pic
run_capture link "$QUARN" -static --noinhibit-exec -o stray stray.o
expect_eq "stray high part link ($link_err)" 0 "$link_status"
reports=$(grep -c "Can't find matching LO16 reloc" <<< "$link_err" || true)
expect_eq "one report for one stray high part ($link_err)" 1 "$reports"
