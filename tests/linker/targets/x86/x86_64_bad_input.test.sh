# x86-64 objects no compiler makes: the messages that name the faults.
# (The sweeps of every relocation type against every kind of symbol are
# x32_bad_input_sweep, x86_64_bad_input_gd and x86_64_bad_input_load.)
source "$QUARN_E2E_LIB"
source "$QUARN_SOURCE_DIR/tests/linker/targets/x86/bad_input_sweep.sh"

# The messages, each from a small object in a shared object: a section
# symbol with a value behind a 32-bit absolute field, an initial-exec GOT
# slot and a GOT32 slot against section symbols (the dynamic symbol table
# holds none), and a descriptor against a local that is not TLS.
# bad TYPE SYMBOL: a load through %rip whose field has TYPE against SYMBOL.
bad() {
  write_file "b$1.txt" <<DESC
elf 64 little 62
section .text progbits ax 16
data .text 488b0500 000000c3
section .data progbits aw 8
zero .data 16
symbol _start global func .text 0
symbol sec local section .data 4
symbol plain local object .data 8 4
rela .text 3 $2 $1 0
DESC
  "$WRITER" "b$1.txt" "b$1.o" || fail "cannot write b$1.o"
  run_bounded link "$QUARN" -shared -o "b$1.so" "b$1.o"
  expect_eq "type $1 status" 1 "$link_status"
  expect_not_contains "type $1: no internal error" "internal error" "$link_err"
}
bad 10 sec
expect_contains "R_X86_64_32, section symbol with a value" \
  "b10.o: section symbol 1 has a non-zero value" "$link_err"
bad 22 sec
expect_contains "R_X86_64_GOTTPOFF against a section symbol" \
  "b22.o: unsupported reloc 22 against a section symbol in a shared object" "$link_err"
bad 3 sec
expect_contains "R_X86_64_GOT32 against a section symbol" \
  "b3.o: unsupported reloc 3 against a section symbol in a shared object" "$link_err"
bad 34 plain
expect_contains "R_X86_64_GOTPC32_TLSDESC against a plain local" \
  "b34.o: TLS reloc 34 against non-TLS local symbol 2" "$link_err"

# A 32-bit field over the opcode of a GOT load: the scan saw the mov and
# made no GOT entry, the relocation pass sees another byte there and wants
# one. For a local and a global, on x86-64 and i386.
for sym in loc glob; do
  for flavour in "64 62 elf_x86_64 rela 10 9 0" "32 3 elf_i386 rel 1 43"; do
    read -r bits machine emulation rel abs got zero <<< "$flavour"
    write_file "over.txt" <<DESC
elf $bits little $machine
section .text progbits ax 16
data .text 00008b05 00000000 c3
section .data progbits aw 8
zero .data 16
symbol loc local object .data 0 4
symbol _start global func .text 0
symbol glob global object .data 8 4
$rel .text 0 glob $abs $zero
$rel .text 4 $sym $got $zero
DESC
    "$WRITER" over.txt over.o || fail "cannot write over.o"
    run_bounded link "$QUARN" -m "$emulation" -o over over.o
    what="$emulation, GOT load against $sym under another field"
    expect_eq "$what: status" 1 "$link_status"
    expect_contains "$what" \
      "over.o(.text+0x4): error: relocation needs a GOT entry that was not made for it" \
      "$link_err"
    expect_not_contains "$what: no internal error" "internal error" "$link_err"
  done
done
