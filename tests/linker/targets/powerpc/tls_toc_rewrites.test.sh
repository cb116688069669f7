# The TLS and TOC sequences of a 64-bit ELFv2 program, as the linker
# rewrites them in a static executable: general-dynamic and local-dynamic
# calls become local-exec arithmetic on r13, the initial-exec load becomes
# an addis on r13 folded into the access, the TOC-relative address loses its
# addis, and the load of a .toc entry becomes the address computation of the
# data itself. With --no-tls-optimize and --no-toc-optimize every sequence
# keeps its form and only its fields change.
source "$QUARN_E2E_LIB"

require_tools qemu-ppc64le

write_file tls64.s <<'ASM'
        .abiversion 2
        .text
        .globl  _start
        .type   _start, @function
_start:
        addis 3, 2, gd@got@tlsgd@ha
        addi 3, 3, gd@got@tlsgd@l
        bl __tls_get_addr(gd@tlsgd)
        nop
        addis 3, 2, ld@got@tlsld@ha
        addi 3, 3, ld@got@tlsld@l
        bl __tls_get_addr(ld@tlsld)
        nop
        addis 9, 3, ld@dtprel@ha
        addi 9, 9, ld@dtprel@l
        addis 9, 2, ie@got@tprel@ha
        ld 9, ie@got@tprel@l(9)
        add 9, 9, ie@tls
        addis 9, 2, var@toc@ha
        addi 9, 9, var@toc@l
        addis 9, 2, .LC0@toc@ha
        ld 9, .LC0@toc@l(9)
        li 0, 1
        sc
        .size _start, .-_start
        .globl __tls_get_addr
        .type __tls_get_addr, @function
__tls_get_addr:
        blr
        .section .toc, "aw"
.LC0:   .quad var
        .section .tbss, "awT", @nobits
        .globl gd, ie
gd:     .space 4
ld:     .space 4
ie:     .space 4
        .data
var:    .quad 0
ASM
compile_for powerpc64le-linux-gnu tls64.o tls64.s

# section_addr FILE NAME: the address of section NAME of FILE, in hex.
section_addr() {
  llvm-readelf -S --wide "$1" | sed -n "s/.* $2  *[A-Z_]*  *\([0-9a-f]*\) .*/\1/p"
}

# The instruction words of _start, one per line.
words() {
  llvm-objdump -d --no-show-raw-insn --disassemble-symbols=_start "$1" \
    | awk '/^ *[0-9a-f]+:/ { $1 = ""; sub(/^ /, ""); sub(/ *<.*>$/, ""); print }'
}

run_capture link "$QUARN" -static -o opt tls64.o
expect_eq "optimised link ($link_err)" 0 "$link_status"
capture syms llvm-readelf -s opt
capture opt_words words opt
# .tbss starts the TLS segment: gd, ld, ie at TP offsets -0x7000, -0x6ffc,
# -0x6ff8, each within a 16-bit displacement of r13, so the addis of every
# sequence goes too; the local-dynamic base is r13 + 0x1000. var lies
# var_off bytes from the TOC base.
got=$(section_addr opt .got)
data=$(section_addr opt .data)
var_off=$(( 16#$data - (16#$got + 0x8000) ))
expected=$(cat <<EOF
nop
nop
addi 3, 13, -28672
nop
nop
nop
addi 3, 13, 4096
nop
addis 9, 3, 0
addi 9, 9, -32764
nop
nop
addi 9, 13, -28664
nop
addi 9, 2, $var_off
nop
addi 9, 2, $var_off
li 0, 1
sc
EOF
)
expect_eq "rewritten sequences" "$expected" "$opt_words"

# Nothing rewritten: the GD and LD sequences call __tls_get_addr through
# GOT pairs, the IE load reads its GOT word, the TOC loads stay loads.
run_capture link "$QUARN" -static --no-tls-optimize --no-toc-optimize -o plain tls64.o
expect_eq "plain link ($link_err)" 0 "$link_status"
capture plain_words words plain
expect_contains "GD call kept" "bl 0x" "$plain_words"
expect_contains "IE load kept" "ld 9, " "$plain_words"
expect_contains "IE add kept" "add 9, 9, 13" "$plain_words"
expect_contains "TOC addis kept" "addis 9, 2, " "$plain_words"
first=$(head -n 3 <<< "$plain_words" | tr '\n' ';')
expect_contains "GD setup kept" "addis 3, 2, " "$first"
# The GOT holds the GD pair (module 1 and the DTP-relative offset), the LD
# module pair and the IE word of the static executable.
capture got_dump llvm-objdump -s -j .got plain
expect_contains "module id 1" "01000000 00000000" "$got_dump"
expect_contains "GD offset -0x8000" "0080ffff ffffffff" "$got_dump"
expect_contains "IE offset -0x6ff8" "0890ffff ffffffff" "$got_dump"

# TLS optimisation alone: TOC sequences keep their addis.
run_capture link "$QUARN" -static --no-toc-optimize -o tlsonly tls64.o
capture tlsonly_words words tlsonly
expect_contains "TOC addis kept without TOC optimisation" "addis 9, 2, " "$tlsonly_words"
expect_not_contains "TLS still rewritten" "bl 0x" "$tlsonly_words"

# 32-bit: the thread pointer is r2, and there is no shortcut to drop the
# addis of a local-exec pair.
write_file tls32.s <<'ASM'
        .text
        .globl  _start
_start:
        addi 3, 31, gd@got@tlsgd
        bl __tls_get_addr(gd@tlsgd)
        lwz 9, ie@got@tprel(31)
        add 9, 9, ie@tls
        li 0, 1
        sc
        .globl __tls_get_addr
__tls_get_addr:
        blr
        .section .tbss, "awT", @nobits
        .globl gd, ie
gd:     .space 4
ie:     .space 4
ASM
compile_for powerpc-linux-gnu tls32.o tls32.s
run_capture link "$QUARN" -static -o tls32 tls32.o
expect_eq "32-bit link ($link_err)" 0 "$link_status"
capture w32 words tls32
expected32=$(cat <<'EOF'
addis 3, 2, 0
addi 3, 3, -28672
addis 9, 2, 0
addi 9, 9, -28668
li 0, 1
sc
EOF
)
expect_eq "32-bit rewritten sequences" "$expected32" "$w32"

# Power10 pc-relative code: a pld of a local address's GOT word becomes the
# pla of the address, and with a PCREL_OPT tie to an access through the
# loaded register at offset 0 the pair becomes one prefixed load and the
# access a nop. An access with a displacement, or a PCREL_OPT pointing past
# either end of the section, leaves the access alone.
write_file pcrel.s <<'ASM'
        .abiversion 2
        .text
        .globl _start
_start:
.Lp1:   pld 9, x@got@pcrel(0), 1
        lwz 3, 0(9)
        .reloc .Lp1, R_PPC64_PCREL_OPT, 8
.Lp2:   pld 9, x@got@pcrel(0), 1
        lwz 3, 8(9)
        .reloc .Lp2, R_PPC64_PCREL_OPT, 8
.Lp3:   pld 9, x@got@pcrel(0), 1
        lwz 3, 0(9)
        .reloc .Lp3, R_PPC64_PCREL_OPT, 0x7ffffff0
.Lp4:   pld 9, x@got@pcrel(0), 1
        lwz 3, 0(9)
        .reloc .Lp4, R_PPC64_PCREL_OPT, -0x1000
        li 0, 1
        sc
        .data
        .p2align 2
x:      .long 7
ASM
compile_for powerpc64le-linux-gnu pcrel.o pcrel.s -mcpu=power10

# The instruction words of .text as hexadecimal numbers, one per line.
text_words() {
  llvm-objdump -d "$1" | awk '/^ *[0-9a-f]+:/ { print $5 $4 $3 $2 }'
}

for opts in "" "--no-toc-optimize"; do
  # shellcheck disable=SC2086
  run_capture link "$QUARN" -static $opts -o pcrel pcrel.o
  expect_eq "pcrel link $opts ($link_err)" 0 "$link_status"
  run_capture run qemu-ppc64le -cpu power10 ./pcrel
  expect_eq "pcrel program $opts" 7 "$run_status"
done
prefix_of() { printf '%08x' $((16#$1 & 0xfffc0000)); }
top_of() { printf '%04x' $((16#$1 >> 16)); }
capture w text_words pcrel
set -- $w
expect_eq "no folding without TOC optimisation" "04100000 e520 80690000" \
  "$(prefix_of $1) $(top_of $2) $3"
run_capture link "$QUARN" -static -o pcrel pcrel.o
capture w text_words pcrel
set -- $w
expect_eq "folded pair: plwz r3" "06100000 8060 60000000" "$(prefix_of $1) $(top_of $2) $3"
expect_eq "displaced access: pla r9, lwz kept" "06100000 3920 80690008" \
  "$(prefix_of $4) $(top_of $5) $6"
expect_eq "PCREL_OPT past the section: pla r9, lwz kept" "06100000 3920 80690000" \
  "$(prefix_of $7) $(top_of $8) $9"
expect_eq "PCREL_OPT before the section: pla r9, lwz kept" "06100000 3920 80690000" \
  "$(prefix_of ${10}) $(top_of ${11}) ${12}"

# A .toc load whose entry is cut short by the end of .toc stays a load,
# though a relocation names that place.
write_file shorttoc.s <<'ASM'
        .abiversion 2
        .text
        .globl _start
_start:
        addis 9, 2, .LC1@toc@ha
        ld 9, .LC1@toc@l(9)
        li 0, 1
        sc
        .section .toc, "aw"
.LC0:   .quad y
.LC1:   .long 0
        .reloc .LC1, R_PPC64_ADDR32, y
        .data
y:      .quad 5
ASM
compile_for powerpc64le-linux-gnu shorttoc.o shorttoc.s
run_capture link "$QUARN" -static -o shorttoc shorttoc.o
expect_eq "short .toc entry link ($link_err)" 0 "$link_status"
capture w words shorttoc
expect_contains "short .toc entry: load kept" "ld 9, " "$w"

# The ELFv2 global entry point computes the TOC pointer from r12; in a
# fixed-address executable it becomes lis/addi of the TOC base itself, and
# a position-independent link keeps the r12-relative form.
write_file entry.s <<'ASM'
        .abiversion 2
        .text
        .globl _start
        .type _start, @function
_start:
        addis 2, 12, .TOC.-_start@ha
        addi 2, 2, .TOC.-_start@l
        .localentry _start, .-_start
        li 0, 1
        sc
ASM
compile_for powerpc64le-linux-gnu entry.o entry.s
run_capture link "$QUARN" -static -o entry entry.o
expect_eq "entry link ($link_err)" 0 "$link_status"
capture syms llvm-readelf -s entry
toc=$(awk '$8 == ".TOC." { print $2 }' <<< "$syms")
capture entry_words words entry
ha=$(( ((16#$toc + 0x8000) >> 16) & 0xffff ))
lo=$(( 16#$toc & 0xffff ))
[ $lo -ge 32768 ] && lo=$((lo - 65536))
expect_eq "absolute TOC set-up" "lis 2, $ha
addi 2, 2, $lo
li 0, 1
sc" "$entry_words"
run_capture link "$QUARN" -pie -o entry-pie entry.o
expect_eq "PIE entry link ($link_err)" 0 "$link_status"
capture pie_words words entry-pie
expect_contains "PIE keeps r12-relative set-up" "addis 2, 12, " "$pie_words"
