# Links with collection or folding place the sections they keep from what
# the first layout pass noted of each name. What a name decides must come
# out as in a plain link: the fixed order of .text members, .ctors words
# reversed into .init_array, the merging of .debug_str, and the warning
# about a symbol past the end of its section (given once).
source "$QUARN_E2E_LIB"
require_tools llvm-readelf qemu-arm

# unit N SECTION...: object uN.o with one function per section, named after
# the unit and the section's place in the list; each returns its own number
# so that folding keeps them apart.
unit() {
  local n=$1 i=0 sec
  shift
  {
    echo '        .syntax unified'
    echo '        .arm'
    for sec in "$@"; do
      printf '        .section %s, "ax", %%progbits\n' "$sec"
      printf '        .global u%s_%s\n        .type u%s_%s, %%function\n' "$n" "$i" "$n" "$i"
      printf 'u%s_%s:\n        mov r0, #%s\n        bx lr\n' "$n" "$i" "$((n * 10 + i))"
      i=$((i + 1))
    done
  } > u$n.s
  compile_arm u$n.o u$n.s
}
unit 0 .text .text.hot.a .text.sorted.2 .text.foo
unit 1 .text.unlikely.b .text.sorted.1 .text
unit 2 .text.startup.c .text.exit.d .text.sorted.2 .text.hot

# member_order FILE: the u* functions of FILE in address order.
member_order() {
  local syms
  capture syms llvm-readelf -s --wide "$1"
  awk '$8 ~ /^u[0-9]_[0-9]$/ { print $2, $8 }' <<< "$syms" | sort | awk '{ print $2 }' |
    paste -sd ' ' -
}

roots=()
for s in u0_1 u0_2 u1_0 u1_2 u2_0 u2_1 u2_2 u2_3; do roots+=(-u "$s"); done
run_capture link "$QUARN" -static -e u0_0 -o plain u0.o u1.o u2.o
expect_eq "plain link: $link_err" 0 "$link_status"
plain_order=$(member_order plain)
# Collection drops u0_3 (.text.foo) and u1_1 (.text.sorted.1).
kept_order=$(tr ' ' '\n' <<< "$plain_order" | grep -v -x -e u0_3 -e u1_1 | paste -sd ' ' -)
for flags in --gc-sections --icf=all "--gc-sections --icf=all"; do
  # shellcheck disable=SC2086 # the flags are several words
  run_capture link "$QUARN" -static -e u0_0 $flags "${roots[@]}" -o out u0.o u1.o u2.o
  expect_eq "$flags: $link_err" 0 "$link_status"
  if [[ $flags == *gc-sections* ]]; then
    expect_eq "$flags member order" "$kept_order" "$(member_order out)"
  else
    expect_eq "$flags member order" "$plain_order" "$(member_order out)"
  fi
done

# Two .ctors words go into .init_array in reverse: two runs before one;
# the list of priority 101 (.ctors.65434) runs before them.
write_file c.s <<'ASM'
        .syntax unified
        .text
        .globl _start
@ Calls every .init_array entry in order; each returns a digit, and the
@ exit status is the digits read as a base-5 number.
_start: ldr r4, =__init_array_start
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
        .section .text.one,"ax",%progbits
one:    mov r0, #1
        bx lr
        .section .text.two,"ax",%progbits
two:    mov r0, #2
        bx lr
        .section .text.three,"ax",%progbits
three:  mov r0, #3
        bx lr
        .section .text.unused,"ax",%progbits
unused: mov r0, #0
        bx lr
        .section .ctors,"aw",%progbits
        .word one
        .word two
        .section .ctors.65434,"aw",%progbits
        .word three
ASM
compile_arm c.o c.s
for flags in "" --gc-sections --icf=all; do
  # shellcheck disable=SC2086 # the flags are several words
  run_capture link "$QUARN" -static $flags -o prog c.o
  expect_eq "ctors $flags: $link_err" 0 "$link_status"
  run_capture run run_arm ./prog
  # 3, 2, 1: (3 * 5 + 2) * 5 + 1.
  expect_eq "constructor order with '$flags'" 86 "$run_status"
done

# Debug strings are merged however the sections were placed (even from
# inputs that do not mark .debug_str as strings to merge), and a symbol
# past the end of its section is warned about once.
for n in 1 2; do
  write_file d$n.s <<ASM
        .section .text.f$n,"ax",%progbits
        .globl f$n
f$n:    bx lr
        .section .debug_str,"MS",%progbits,1
        .asciz "a string both objects hold"
        .asciz "only in d$n"
ASM
  compile_arm d$n.s.o d$n.s
  python3 "$QUARN_SOURCE_DIR/tests/lib/corrupt-elf.py" d$n.s.o d$n.o \
    shdr,.debug_str,flags,0 shdr,.debug_str,entsize,0 || fail "could not edit d$n.o"
done
write_file past.s <<'ASM'
        .section .data.counter,"aw",%progbits
        .globl counter
counter: .word 0
        .globl late
        .set late, counter + 0x40
ASM
compile_arm past.o past.s
run_capture link "$QUARN" -static -e f1 -o dbg-plain d1.o d2.o past.o
expect_eq "debug plain: $link_err" 0 "$link_status"
plain_err=$link_err
expect_contains "plain warning" "symbol late has value 0x40, past the end of section" "$plain_err"
capture plain_str llvm-readelf -p .debug_str dbg-plain
expect_eq "strings in the plain link" 1 "$(grep -c 'a string both objects hold' <<< "$plain_str")"
for flags in --gc-sections --icf=all; do
  run_capture link "$QUARN" -static -e f1 "$flags" -u counter -o dbg d1.o d2.o past.o
  expect_eq "debug $flags: $link_err" 0 "$link_status"
  expect_eq "$flags messages" "$plain_err" "$link_err"
  capture str llvm-readelf -p .debug_str dbg
  expect_eq "$flags .debug_str" "${plain_str//dbg-plain/dbg}" "$str"
done
