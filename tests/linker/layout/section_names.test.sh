# Input section names decide where each section goes: .text.* joins .text
# (or keeps its hot/cold prefix with -z keep-text-section-prefix), a
# SECTIONS rule for one .text.* name wins over that, other names stay as
# they are, .init_array.N sections are sorted by priority, a .gnu.warning.
# section warns about its symbol and .note.GNU-stack disappears. Outputs are
# the same on one thread and with threads.
source "$QUARN_E2E_LIB"
require_tools llvm-readelf qemu-arm


write_file u.s <<'ASM'
        .syntax unified
        .text
        .globl _start
_start: bl hot
        bl foo
        bl warned
        ldr r4, =__init_array_start
        ldr r5, =__init_array_end
        mov r6, #0
1:      cmp r4, r5
        beq 2f
        ldr r0, [r4], #4
        blx r0
        add r6, r6, r6, lsl #2
        add r6, r6, r0
        b 1b
2:      mov r0, r6
        mov r7, #1
        svc #0
        .ltorg
one:    mov r0, #1
        bx lr
two:    mov r0, #2
        bx lr
three:  mov r0, #3
        bx lr
        .section .text.hot.f,"ax",%progbits
        .globl hot
hot:    bx lr
        .section .text.foo,"ax",%progbits
        .globl foo
foo:    bx lr
        .section .init_array,"aw",%init_array
        .word one
        .section .init_array.00200,"aw",%init_array
        .word three
        .section .init_array.00100,"aw",%init_array
        .word two
        .section .mysec,"a",%progbits
        .word 7
        .section .note.GNU-stack,"",%progbits
ASM
write_file w.s <<'ASM'
        .syntax unified
        .section .text.warned,"ax",%progbits
        .globl warned
warned: bx lr
        .section .gnu.warning.warned,"",%progbits
        .ascii "warned is best avoided"
ASM
compile_arm u.o u.s
compile_arm w.o w.s

# names OUTPUT: the section names of OUTPUT, one line.
names() {
  local headers
  capture headers llvm-readelf -S --wide "$1"
  awk '$1 == "[" && $2 ~ /^[0-9]+]$/ { print $3 } $1 ~ /^\[[0-9]+]$/ { print $2 }' \
    <<< "$headers" | paste -sd ' ' -
}

run_capture link "$QUARN" -static -o plain u.o w.o
expect_eq "link status" 0 "$link_status"
expect_contains "warning of the .gnu.warning. section" "warned is best avoided" "$link_err"
plain_names=$(names plain)
expect_contains "text" " .text " " $plain_names "
expect_contains "orphan keeps its name" " .mysec " " $plain_names "
for gone in .text.hot .text.foo .text.warned .init_array.00100 .note.GNU-stack \
             .gnu.warning.warned; do
  expect_not_contains "$gone merged or dropped" " $gone " " $plain_names "
done
run_capture run run_arm ./plain
# The .init_array entries run by priority, the plain one last: 2, 3, 1.
expect_eq "constructor order" 66 "$run_status"

run_capture link "$QUARN" -static -z keep-text-section-prefix -o keep u.o w.o
expect_eq "keep-text-section-prefix link status" 0 "$link_status"
keep_names=$(names keep)
expect_contains "hot text keeps its prefix" " .text.hot .text " " $keep_names "
expect_not_contains "other .text.* joins .text" " .text.foo " " $keep_names "
run_capture run run_arm ./keep
expect_eq "constructor order, prefixes kept" 66 "$run_status"

write_file s.lds <<'LDS'
SECTIONS
{
  . = 0x10000;
  .foo_out : { *(.text.foo) }
  .text : { *(.text .text.*) }
}
LDS
run_capture link "$QUARN" -static -T s.lds -o scripted u.o w.o
expect_eq "script link status" 0 "$link_status"
capture headers llvm-readelf -S --wide scripted
# One instruction: the section of foo alone.
expect_eq ".text.foo goes where the script says" "000004" \
  "$(awk '{ for (i = 1; i < NF; ++i) if ($i == ".foo_out") print $(i + 4) }' <<< "$headers")"
expect_not_contains "no .text.foo left" " .text.foo " " $(names scripted) "

for output in plain keep scripted; do
  case $output in
    plain) flags=() ;;
    keep) flags=(-z keep-text-section-prefix) ;;
    scripted) flags=(-T s.lds) ;;
  esac
  for threads in --threads "--threads --thread-count=3"; do
    # shellcheck disable=SC2086
    run_capture link "$QUARN" $threads -static "${flags[@]}" -o "$output.threaded" u.o w.o
    expect_eq "$output $threads: status" 0 "$link_status"
    cmp -s "$output" "$output.threaded" || fail "$output $threads: output differs"
  done
done
