# Links with collection or folding place the sections they keep from what
# the first layout pass noted of each name. Debug strings are merged as in
# a plain link (even from inputs that do not mark .debug_str as strings to
# merge), and a symbol past the end of its section is warned about once.
# (The order of .text members and of constructor lists in such links is
# checked with the rest of them.)
source "$QUARN_E2E_LIB"
require_tools llvm-readelf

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
