# Broken .debug_info under --gdb-index: a sibling link backwards, DIEs
# nested deeper than the reader follows, a string running past its unit, a
# unit longer than its section and an over-long abbreviation code each
# give a warning and end the walk of that unit only; the link succeeds and
# nothing outside the section is read (the sanitizer build runs this too).
source "$QUARN_E2E_LIB"

# info_object BODY [MORE]: assembles bad.o, whose one compilation unit
# holds the DIEs BODY (abbreviations: 2 a function with a name, children
# and a sibling link, 3 a variable with a name, 4 a namespace with a name);
# MORE follows the unit in the section.
info_object() {
  write_file bad.s <<ASM
        .syntax unified
        .arm
        .text
        .globl func
        .type func, %function
func:
        bx lr
.Lfunc_end:
        .size func, .-func

        .section .debug_abbrev,"",%progbits
.Labbrev:
        .uleb128 1, 0x11        @ compile unit, with children
        .byte 1
        .uleb128 0x13, 0x0b     @ language, data1
        .uleb128 0x11, 0x01     @ low_pc, addr
        .uleb128 0x12, 0x06     @ high_pc, data4
        .byte 0, 0
        .uleb128 2, 0x2e        @ subprogram, with children
        .byte 1
        .uleb128 0x03, 0x08     @ name, string
        .uleb128 0x01, 0x13     @ sibling, ref4
        .byte 0, 0
        .uleb128 3, 0x34        @ variable
        .byte 0
        .uleb128 0x03, 0x08
        .byte 0, 0
        .uleb128 4, 0x39        @ namespace, with children
        .byte 1
        .uleb128 0x03, 0x08
        .byte 0, 0
        .byte 0

        .section .debug_info,"",%progbits
.Lcu:
        .4byte .Lcu_end - .Lcu_version
.Lcu_version:
        .2byte 4
        .4byte .Labbrev
        .byte 4
        .uleb128 1
        .byte 4                 @ DW_LANG_C_plus_plus
        .4byte func
        .4byte .Lfunc_end - func
$1
.Lcu_end:
${2:-}
ASM
  compile_arm bad.o bad.s
}

# A second unit, to show that the walk goes on with the next unit.
second_unit='
        .4byte .Lcu2_end - .Lcu2_version
.Lcu2_version:
        .2byte 4
        .4byte .Labbrev
        .byte 4
        .uleb128 1
        .byte 4
        .4byte func
        .4byte .Lfunc_end - func
        .uleb128 3
        .asciz "second_var"
        .byte 0
.Lcu2_end:'

corrupt="warning: bad.o: corrupt debug info in .debug_info"

# link_index WHAT: links bad.o with --gdb-index; the names of the index
# land in $names.
link_index() {
  run_capture link "$QUARN" --gdb-index -e func -o out bad.o
  expect_eq "$1: status" 0 "$link_status"
  capture index llvm-dwarfdump --gdb-index out
  names=$(printf '%s\n' "$index" | sed -n 's/^ *String name: \(.*\), CU vector index: .*/\1/p' | sort)
}

# The unit as made reads fine.
info_object '
        .uleb128 2
        .asciz "fn"
        .4byte .Lnext - .Lcu
        .uleb128 3
        .asciz "local_var"
        .byte 0
.Lnext:
        .uleb128 3
        .asciz "outer_var"
        .byte 0' "$second_unit"
link_index "good unit"
expect_eq "good unit: messages" "" "$link_err"
expect_eq "good unit: names" "fn
outer_var
second_var" "$names"
capture index_text llvm-dwarfdump --gdb-index out
expect_contains "good unit: units" "has 2 entries" "$index_text"

# A sibling link that points back at its own DIE (the children of a
# function are not walked, so the link is followed).
info_object '
.Lfn:
        .uleb128 2
        .asciz "fn"
        .4byte .Lfn - .Lcu
        .uleb128 3
        .asciz "local_var"
        .byte 0
        .uleb128 3
        .asciz "outer_var"
        .byte 0' "$second_unit"
link_index "backward sibling"
expect_eq "backward sibling: warnings" 1 "$(printf '%s\n' "$link_err" | grep -c "$corrupt" || true)"
expect_eq "backward sibling: names" "fn
second_var" "$names"

# Namespaces nested 300 deep; 100 deep is fine.
nested() {
  local i body=""
  for ((i = 0; i < $1; i++)); do body="$body
        .uleb128 4
        .asciz \"n\""; done
  for ((i = 0; i <= $1; i++)); do body="$body
        .byte 0"; done
  printf '%s' "$body"
}
info_object "$(nested 100)" "$second_unit"
link_index "100 deep"
expect_eq "100 deep: messages" "" "$link_err"
expect_contains "100 deep: deepest name" "$(printf 'n::%.0s' $(seq 99))n" "$names"
info_object "$(nested 300)" "$second_unit"
link_index "300 deep"
expect_eq "300 deep: warnings" 1 "$(printf '%s\n' "$link_err" | grep -c "$corrupt" || true)"
expect_contains "300 deep: next unit" "second_var" "$names"

# A name that runs past the end of its unit (into the next one).
info_object '
        .uleb128 3
        .ascii "cut_name"' "$second_unit"
link_index "string past the unit"
expect_eq "string past the unit: warnings" 1 "$(printf '%s\n' "$link_err" | grep -c "$corrupt" || true)"
expect_eq "string past the unit: names" "second_var" "$names"

# A unit that claims more bytes than the section holds.
info_object '
        .uleb128 3
        .asciz "lost_var"
        .byte 0
        .space 0x40000' ''
sed -i 's/^        .4byte .Lcu_end - .Lcu_version$/        .4byte 0x7fff0000/' bad.s
compile_arm bad.o bad.s
link_index "unit past the section"
expect_eq "unit past the section: warnings" 1 "$(printf '%s\n' "$link_err" | grep -c "$corrupt" || true)"

# An abbreviation code of twelve bytes: cut after eleven, with a warning.
info_object '
        .byte 0x83, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00
        .asciz "x"
        .byte 0' "$second_unit"
link_index "over-long code"
expect_contains "over-long code" \
  "warning: Unusually large LEB128 decoded, debug information may be corrupted" "$link_err"
expect_contains "over-long code: next unit" "second_var" "$names"
