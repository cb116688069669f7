# How kestrin's output sections get their pieces: --split-by-reloc and
# --split-by-file in a relocatable link move pieces past a limit into
# numbered copies of their output section, with their symbols and
# relocations; debugger string tables stay whole; a program whose objects
# were split this way still links and runs; script data in a NOLOAD
# section writes nothing.
source "$QUARN_E2E_LIB"

PATH="$QUARN_BIN_DIR:$PATH"

for i in 1 2 3; do
  printf '  .text\n  .globl f%s\nf%s:\n  .word target\n  .section .stabstr,"",%%progbits\n  .asciz "s%s"\n' \
    "$i" "$i" "$i" > a$i.s
  compile_arm a$i.o a$i.s
done
section_names() {
  local headers
  headers=$(llvm-readelf -S --wide "$1") || fail "llvm-readelf -S $1"
  grep -oE '\] \.[^ ]+' <<< "$headers" | cut -c3- | tr '\n' ' '
}

run_capture plain kestrin -r a1.o a2.o a3.o -o plain.o
expect_eq "nothing split without the options" ".text .stabstr .ARM.attributes .rel.text .symtab .strtab .shstrtab " \
  "$(section_names plain.o)"

run_capture byreloc kestrin -r a1.o a2.o a3.o -o byreloc.o --split-by-reloc=2
expect_eq "split-by-reloc status" 0 "$byreloc_status"
expect_eq "two relocations, then the third in a copy" \
  ".text .text.1 .stabstr .ARM.attributes .rel.text .rel.text.1 .symtab .strtab .shstrtab " "$(section_names byreloc.o)"
capture symbols llvm-readelf -s byreloc.o
expect_contains "f2 stays" "00000004     0 NOTYPE  GLOBAL DEFAULT     1 f2" "$symbols"
expect_contains "f3 moves to the copy's start" "00000000     0 NOTYPE  GLOBAL DEFAULT     2 f3" "$symbols"
capture relocs llvm-readelf -r byreloc.o
expect_contains "the copy's relocation" "Relocation section '.rel.text.1'" "$relocs"

run_capture bysize kestrin -r a1.o a2.o a3.o -o bysize.o --split-by-file=4
expect_eq "a copy per word; the string table whole" \
  ".text .text.1 .text.2 .stabstr .ARM.attributes .rel.text .rel.text.1 .rel.text.2 .symtab .strtab .shstrtab " \
  "$(section_names bysize.o)"

# A program from split objects.
cat > main.c <<'SRC'
#include <stdio.h>
int add(int a, int b);
int twice(int a);
const char* name(void);
int main(void) { printf("%s %d\n", name(), twice(add(20, 1))); return 0; }
SRC
cat > lib.c <<'SRC'
int add(int a, int b) { return a + b; }
int twice(int a) { return add(a, a); }
const char* name(void) { return "split"; }
SRC
compile_arm main.o main.c
compile_arm lib.o lib.c -ffunction-sections
run_capture prog kestrin -r main.o lib.o -o split.o --split-by-reloc=1
expect_eq "program split status" 0 "$prog_status"
run_capture link clang --target=$ARM_TRIPLE -mfloat-abi=hard --ld-path="$QUARN" split.o -o prog
expect_eq "quarn links the split object" 0 "$link_status"
capture out run_arm ./prog
expect_eq "the program runs" "split 42" "$out"

# Data in a NOLOAD section takes room but writes nothing; data in a
# loaded one lands after the input's bytes.
printf '  .text\n  .globl start\nstart:\n  .word 1\n  .data\n  .word 5\n' > d.s
compile_arm d.o d.s
cat > noload.ld <<'SRC'
SECTIONS {
  .text 0x1000 : { *(.text*) }
  .scratch (NOLOAD) : { LONG(0x11223344) . += 12; }
  .data : { *(.data) LONG(0x55667788) }
}
SRC
run_capture noload kestrin -T noload.ld d.o -o noload -e start
expect_eq "noload status" 0 "$noload_status"
capture headers llvm-readelf -S noload
expect_contains "no bytes for NOLOAD" ".scratch          NOBITS          00001004 001004 000010" "$headers"
capture data llvm-readelf -x .data noload
expect_contains "data after the input" "05000000 88776655" "$data"
