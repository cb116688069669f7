# Broken line tables: each gives the corruption warning (once per object,
# however many messages need it) and the message falls back to the
# function form; nothing outside the table is read (the sanitizer build
# runs this too). A link that reports nothing never reads a line table.
source "$QUARN_E2E_LIB"

# line_object NAME: assembles NAME.o, whose function func calls the
# undefined missing twice (at offsets 4 and 8), with a hand-made DWARF 4
# line table: lines 10, 12 and 13 of src/bad.c. The variables below
# change one part of the table each.
unit_length='.Lend - .Lversion'
version=4
line_range=14
tables='
        .asciz "src"
        .byte 0
        .asciz "bad.c"
        .uleb128 1, 0, 0
        .byte 0'
program='
        .byte 0, 5, 2           @ DW_LNE_set_address func
        .4byte func
        .byte 3                 @ DW_LNS_advance_line 9
        .sleb128 9
        .byte 1                 @ DW_LNS_copy: func, line 10
        .byte 34                @ special: 4 bytes on, line 12
        .byte 33                @ special: 4 bytes on, line 13
        .byte 2                 @ DW_LNS_advance_pc 8 bytes
        .uleb128 2
        .byte 0, 1, 1           @ DW_LNE_end_sequence'
line_object() {
  write_file "$1.s" <<ASM
        .syntax unified
        .arm
        .text
        .globl func
        .type func, %function
func:
        push {r4, lr}
        bl missing
        bl missing
        pop {r4, pc}
        .size func, .-func

        .section .debug_line,"",%progbits
        .4byte $unit_length
.Lversion:
        .2byte $version
        .4byte .Lprogram - .Lheader
.Lheader:
        .byte 4                 @ minimum instruction length
        .byte 1                 @ maximum operations per instruction
        .byte 1                 @ default is_stmt
        .byte -5                @ line base
        .byte $line_range
        .byte 13                @ opcode base
        .byte 0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1
$tables
.Lprogram:
$program
.Lend:
ASM
  compile_arm "$1.o" "$1.s"
}

corrupt="warning: bad.o: corrupt debug info in .debug_line"
fallback="bad.o:function func: error: undefined reference to 'missing'"

# The table as made reads fine.
line_object bad
run_capture good "$QUARN" -o out bad.o
expect_eq "good table: status" 1 "$good_status"
expect_eq "good table: messages" "src/bad.c:12: error: undefined reference to 'missing'
src/bad.c:13: error: undefined reference to 'missing'" "$good_err"

# check_broken WHAT: the object made now gives the corruption warning once
# and the function form of both places.
check_broken() {
  local what=$1 threads
  line_object bad
  for threads in "" "--threads"; do
    run_capture broken "$QUARN" $threads -o out bad.o
    expect_eq "$what $threads: status" 1 "$broken_status"
    expect_eq "$what $threads: warnings" 1 "$(printf '%s\n' "$broken_err" | grep -c "$corrupt" || true)"
    expect_eq "$what $threads: fallbacks" 2 "$(printf '%s\n' "$broken_err" | grep -cF "$fallback" || true)"
  done
}

line_range=0
check_broken "line range 0"
line_range=14

unit_length=0x1000
check_broken "unit longer than the section"
unit_length='.Lend - .Lversion'

version=9
check_broken "unknown version"
version=4

# An extended opcode that claims more bytes than are left, before any row.
saved_program=$program
program='
        .byte 0, 5, 2
        .4byte func
        .byte 0, 100, 1
        .byte 1, 34, 33
        .byte 0, 1, 1'
check_broken "extended opcode past the unit"
program=$saved_program

# A sequence cut off by the end of its unit: the rows before the cut
# still answer (this is no corruption), the rest of the section is not
# read as a program.
program='
        .byte 0, 5, 2
        .4byte func
        .byte 3
        .sleb128 9
        .byte 1, 34, 33'
line_object bad
run_capture cut "$QUARN" -o out bad.o
expect_eq "sequence without end: messages" "src/bad.c:12: error: undefined reference to 'missing'
src/bad.c:13: error: undefined reference to 'missing'" "$cut_err"
program=$saved_program

# A directory name that runs into the end of the section.
unit_length='.Lend - .Lversion'
tables='
        .ascii "src"'
program=''
check_broken "unterminated directory"

# An over-long number in a line program: cut with its own warning.
tables='
        .byte 0
        .asciz "bad.c"
        .uleb128 0, 0, 0
        .byte 0'
program='
        .byte 0, 5, 2
        .4byte func
        .byte 3                 @ DW_LNS_advance_line, twelve bytes long
        .byte 0x89, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00
        .byte 1
        .byte 0, 1, 1'
line_object bad
run_capture long "$QUARN" -o out bad.o
expect_contains "over-long number" \
  "warning: Unusually large LEB128 decoded, debug information may be corrupted" "$long_err"

# A link that reports nothing leaves even a broken table unread.
line_range=0
tables='
        .byte 0
        .asciz "bad.c"
        .uleb128 0, 0, 0
        .byte 0'
program=$saved_program
line_object bad
write_file missing.s <<'ASM'
        .text
        .globl missing
        .type missing, %function
missing:
        bx lr
ASM
compile_arm missing.o missing.s
run_capture quiet "$QUARN" -o out -e func bad.o missing.o
expect_eq "nothing to report" "0 " "$quiet_status $quiet_err"
