# kestrin's ELF output hooks: the stack note a relocatable link makes from
# -z execstack / noexecstack, link warnings carried in ".gnu.warning"
# sections, inputs that mix compact and DWARF frame tables, orphans placed
# after the well-known section of their kind, and the hidden file-header
# symbol.
source "$QUARN_E2E_LIB"

PATH="$QUARN_BIN_DIR:$PATH"

# Assembled without a stack note of its own.
cat > plain.s <<'SRC'
  .text
  .globl start
start:
  .word 1
SRC
compile_arm plain.o plain.s

# stack_flags FILE: the flags of FILE's stack note ("-" for none), or
# nothing without a note.
stack_flags() {
  local headers line
  headers=$(llvm-readelf -S --wide "$1") || fail "llvm-readelf -S $1"
  line=$(grep -F '.note.GNU-stack' <<< "$headers" || true)
  [ -n "$line" ] || return 0
  [[ $line =~ \ [0-9a-f]{2}\ +([A-Z]*)\ +[0-9]+\ +[0-9]+\ +[0-9]+$ ]] || fail "no flags in [$line]"
  echo "${BASH_REMATCH[1]:--}"
}
for case in "-z execstack:X" "-z noexecstack:-" "-z execstack -z noexecstack:-" "-z noexecstack -z execstack:X"; do
  options=${case%%:*}
  run_capture rel kestrin -r plain.o -o rel.o $options
  expect_eq "-r $options status" 0 "$rel_status"
  expect_eq "-r $options note" "${case##*:}" "$(stack_flags rel.o)"
done
run_capture bare kestrin -r plain.o -o bare.o
expect_eq "-r alone" "" "$(stack_flags bare.o)"

# A link warning: its text is reported, and the section takes no room.
cat > warn.s <<'SRC'
  .section .gnu.warning,"",%progbits
  .ascii "this object is deprecated"
  .text
  .globl other
other:
  .word 2
SRC
compile_arm warn.o warn.s
run_capture warned kestrin plain.o warn.o -o warned -e start
expect_eq "warned status" 0 "$warned_status"
expect_contains "link warning" "warn.o: warning: this object is deprecated" "$warned_err"
capture sections llvm-readelf -S warned
expect_not_contains "no warning section" ".gnu.warning" "$sections"

# Compact frame tables beside DWARF ones cannot share a header.
cat > compact.s <<'SRC'
  .section .eh_frame_entry,"a",%progbits
  .word 0
SRC
cat > dwarf.s <<'SRC'
  .section .eh_frame,"a",%progbits
  .word 0, 0, 0, 0
SRC
compile_arm compact.o compact.s
compile_arm dwarf.o dwarf.s
run_capture mixed kestrin plain.o compact.o dwarf.o -o mixed -e start
expect_clean_failure "mixed frame tables" mixed \
  "compact frame descriptions incompatible with DWARF2 .eh_frame from dwarf.o" mixed
run_capture small kestrin plain.o compact.o -o small -e start
expect_eq "compact alone" 0 "$small_status"

# Orphans follow the well-known section of their kind: a note after
# .interp (ahead of the code), writable data after .data, and one more
# orphan of a kind after the one before it.
cat > orphans.s <<'SRC'
  .text
  .globl start
start:
  .word 1
  .section .note.foo,"a",%note
  .word 4, 4, 1
  .asciz "abc"
  .word 7
  .section .data.x,"aw",%progbits
  .word 9
  .section .data.y,"aw",%progbits
  .word 10
SRC
compile_arm orphans.o orphans.s
cat > orphans.ld <<'SRC'
SECTIONS {
  . = 0x10000;
  .interp : { *(.interp) }
  .text : { *(.text) }
  .data : { *(.data) }
  .bss : { *(.bss) }
}
SRC
run_capture orphans kestrin -T orphans.ld orphans.o -o orphans -e start
expect_eq "orphans status" 0 "$orphans_status"
capture headers llvm-readelf -S --wide orphans
order=$(grep -oE '\] \.(note\.foo|text|data\.x|data\.y) ' <<< "$headers" | cut -c3- | tr -d '\n')
expect_eq "orphan order" ".note.foo .text .data.x .data.y " "$order"

# A reference to the file header's symbol leaves it hidden in the output.
printf '  .text\n  .globl start\nstart:\n  .word __ehdr_start\n' > ehdr.s
compile_arm ehdr.o ehdr.s
run_capture ehdr kestrin ehdr.o -o ehdr -e start
expect_eq "__ehdr_start status" 0 "$ehdr_status"
capture symbols llvm-readelf -s ehdr
expect_contains "hidden" "HIDDEN    ABS __ehdr_start" "$symbols"
