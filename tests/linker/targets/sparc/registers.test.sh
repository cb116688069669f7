# 64-bit SPARC register symbols (STT_REGISTER) declare an object's use of
# %g2, %g3, %g6 or %g7: they never enter the symbol table, a shared output
# records each declared register in a DT_SPARC_REGISTER tag, and two
# objects that give one register different names are reported.
source "$QUARN_E2E_LIB"

T=sparc64-linux-gnu

# make_register OUT.o NAME REGISTER: an object whose one global symbol
# NAME is turned into a register symbol for REGISTER (the assembler here
# does not write them itself).
make_register() {
  printf '  .data\n  .globl %s\n%s:\n  .word 0\n' "$2" "$2" > "$1.s"
  compile_for $T "$1" "$1.s" -fintegrated-as
  local symtab
  symtab=$((16#$(llvm-readelf -S --wide "$1" | awk '{ for (i = 1; i < NF; ++i) if ($i == "SYMTAB") print $(i + 2) }')))
  local index
  index=$(llvm-readelf -s --wide "$1" | awk -v n="$2" '$8 == n { sub(":", "", $1); print $1 }')
  local sym=$((symtab + 24 * index))
  # st_info: global, type 13; st_shndx: undefined; st_value: the register.
  printf '\x1d' | dd of="$1" bs=1 seek=$((sym + 4)) conv=notrunc status=none
  printf '\x00\x00' | dd of="$1" bs=1 seek=$((sym + 6)) conv=notrunc status=none
  printf "\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x$(printf %02x "$3")" \
    | dd of="$1" bs=1 seek=$((sym + 8)) conv=notrunc status=none
}

make_register g2a.o first 2
make_register g2b.o first 2
make_register g6.o sixth 6
make_register g2c.o second 2
make_register g5.o fifth 5

run_capture link "$QUARN" -shared -o regs.so g2a.o g2b.o g6.o
expect_eq "declarations link: $link_err" 0 "$link_status"
capture dyn llvm-readelf -d regs.so
# (llvm-readelf does not name the tag.)
tags=$(awk '$1 == "0x0000000070000001" { print $NF }' <<< "$dyn" | tr '\n' ' ')
expect_eq "one tag per declared register" "0x2 0x6 " "$tags"
capture syms llvm-readelf --dyn-syms regs.so
expect_not_contains "register symbols stay out" "first" "$syms"

run_capture link "$QUARN" -shared -o bad.so g2a.o g2c.o g5.o
expect_eq "conflict status" 1 "$link_status"
expect_contains "conflicting names" "g2c.o: register %g2 declared as 'second'; previously declared as 'first' in g2a.o" "$link_err"
expect_contains "undeclarable register" "g5.o: only registers %g[2367] can be declared using STT_REGISTER" "$link_err"
