# 32-bit SPARC freestanding programs linked by quarn and run under
# qemu-sparc; an object of the v8+ machine turns the output into a v8+
# program (run under qemu-sparc32plus), the inputs' e_flags merge, and
# --relax turns a tail call into a branch.
source "$QUARN_E2E_LIB"
require_tools qemu-sparc qemu-sparc32plus

T=sparc-linux-gnu

write_file free.c <<'C'
static long sys3(long n, long a, long b, long c)
{
  register long g1 __asm__("g1") = n;
  register long o0 __asm__("o0") = a;
  register long o1 __asm__("o1") = b;
  register long o2 __asm__("o2") = c;
  __asm__ volatile("ta 0x10" : "+r"(o0) : "r"(g1), "r"(o1), "r"(o2) : "memory", "cc");
  return o0;
}
static const char msg[] = "hello from sparc32\n";
int counter = 40;
int* pcounter = &counter;
static int twice(int x) { return 2 * x; }
int (*fp)(int) = twice;
int helper(int);
static unsigned long len(const char* s) { unsigned long n = 0; while (s[n]) ++n; return n; }
void _start(void)
{
  sys3(4, 1, (long)msg, (long)len(msg));
  *pcounter += fp(1) + helper(-1);
  sys3(1, counter, 0, 0);
  for (;;) ;
}
C
# A leaf function's tail call: keep %o7 in %g1 across the call.
write_file helper.s <<'S'
  .text
  .globl helper
  .type helper, @function
helper:
  or %o7, %g0, %g1
  call inner
  or %g1, %g0, %o7
  .globl inner
  .type inner, @function
inner:
  retl
  add %o0, 1, %o0
S

compile_for $T free.o free.c -fintegrated-as -O1 -fno-pic -ffreestanding
compile_for $T helper.o helper.s -fintegrated-as

run_capture link "$QUARN" -static -o free free.o helper.o
expect_eq "link: $link_err" 0 "$link_status"
run_capture run qemu-sparc ./free
expect_eq "status" 42 "$run_status"
expect_eq "output" "hello from sparc32" "$run_out"
capture header llvm-readelf -h free
expect_contains "plain SPARC machine" "Machine:                           Sparc" "$header"

# The helper marked v8+ (machine 18) with the memory model PSO and an
# extension bit; the first input's flags (RMO) are taken whole.
cp helper.o helper-plus.o
printf '\x00\x12' | dd of=helper-plus.o bs=1 seek=18 conv=notrunc status=none
printf '\x00\x00\x02\x01' | dd of=helper-plus.o bs=1 seek=36 conv=notrunc status=none
cp free.o free-rmo.o
printf '\x00\x00\x00\x02' | dd of=free-rmo.o bs=1 seek=36 conv=notrunc status=none
run_capture link "$QUARN" -static -o plus free-rmo.o helper-plus.o
expect_eq "v8+ link: $link_err" 0 "$link_status"
capture header llvm-readelf -h plus
expect_contains "v8+ machine" "Sparc v8+" "$header"
expect_contains "PSO over RMO, extension bit kept" "Flags:                             0x201" "$header"
run_capture run qemu-sparc32plus ./plus
expect_eq "v8+ status" 42 "$run_status"

# With --relax, helper's tail call becomes a branch and the move that
# restored %o7 a nop; without it the call stays.
run_capture link "$QUARN" -static --relax -o relaxed free.o helper.o
expect_eq "relaxed link: $link_err" 0 "$link_status"
run_capture run qemu-sparc ./relaxed
expect_eq "relaxed status" 42 "$run_status"
capture plain_dis llvm-objdump -d --no-show-raw-insn --disassemble-symbols=helper free
capture relaxed_dis llvm-objdump -d --no-show-raw-insn --disassemble-symbols=helper relaxed
expect_contains "call kept without --relax" "call" "$plain_dis"
expect_not_contains "no call left with --relax" "call" "$relaxed_dis"
expect_contains "branch to inner" "ba " "$relaxed_dis"
expect_contains "restoring move gone" "nop" "$relaxed_dis"
