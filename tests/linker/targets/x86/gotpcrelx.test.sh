# Loads and branches through the GOT become direct where the symbol's
# address is known at link time: a mov from the GOT becomes a lea, an
# indirect call an addr32 call and an indirect jump a jump and a nop; a
# reference that must stay indirect (an absolute symbol, a symbol of a
# shared object) keeps its GOT entry, and --no-relax keeps every instruction.
source "$QUARN_E2E_LIB"

write_file relax.s <<'S'
  .text
  .globl _start
  .type _start, @function
_start:
  movq local_data@GOTPCREL(%rip), %rax
  movl local_data@GOTPCREL(%rip), %ecx
  call *func@GOTPCREL(%rip)
  jmp *func@GOTPCREL(%rip)
  addq abs_data@GOTPCREL(%rip), %rax
  .globl func
  .type func, @function
func:
  ret
  .data
local_data:
  .quad 1
S
clang -c relax.s -o relax.o || fail "assemble"

# disasm FILE: the bytes of _start.
disasm() {
  llvm-objdump -d "$1" | sed -n '/<_start>:/,/^$/p' | cut -f1 | sed 's/ *$//'
}

run_capture link "$QUARN" -static -o relaxed relax.o --defsym abs_data=0x1234
expect_eq "link status" 0 "$link_status"
expect_eq "relaxed code" "00000000004000e8 <_start>:
  4000e8: 48 8d 05 11 1f 00 00
  4000ef: 8d 0d 0b 1f 00 00
  4000f5: 67 e8 0d 00 00 00
  4000fb: e9 08 00 00 00
  400100: 90
  400101: 48 03 05 d8 1e 00 00" "$(disasm relaxed)"

run_capture link "$QUARN" -static --no-relax -o kept relax.o --defsym abs_data=0x1234
expect_eq "no-relax link status" 0 "$link_status"
expect_eq "code kept" "00000000004000e8 <_start>:
  4000e8: 48 8b 05 e1 1e 00 00
  4000ef: 8b 0d db 1e 00 00
  4000f5: ff 15 dd 1e 00 00
  4000fb: ff 25 d7 1e 00 00
  400101: 48 03 05 d8 1e 00 00" "$(disasm kept)"

# Position-independent code without the PLT, linked as a PIE: its calls and address loads of its own
# functions become direct, those of the C library stay indirect; both forms
# run.
write_file run.c <<'C'
#include <stdio.h>
int value = 41;
__attribute__((noinline)) int get(void) { return value + 1; }
int main(void)
{
  int (*volatile f)(void) = get;
  printf("%d %d\n", get(), f());
  return 0;
}
C
clang -O2 -fPIC -fno-plt -c run.c -o run.o || fail "compile"
for flag in "" -Wl,--no-relax; do
  run_capture link clang --ld-path="$QUARN" run.o -o "run$flag" $flag
  expect_eq "PIE $flag link status" 0 "$link_status"
  run_capture run "./run$flag"
  expect_eq "PIE $flag output" "42 42" "$run_out"
done
lea_of_get() {
  llvm-objdump -d "$1" | sed -n '/<main>:/,/^$/p' | grep -c 'leaq.*<get>' || true
}
expect_eq "lea of get" 1 "$(lea_of_get run)"
expect_eq "GOT load kept without relaxation" 0 "$(lea_of_get run-Wl,--no-relax)"
expect_contains "printf through the GOT" "callq	*" "$(llvm-objdump -d run)"
