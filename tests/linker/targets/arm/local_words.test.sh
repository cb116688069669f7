# Word relocations (R_ARM_ABS32, R_ARM_REL32, R_ARM_PREL31) against local
# symbols: pointers to static Thumb and ARM functions (the Thumb bit must
# survive), pointers into merged strings with addends, PC-relative words,
# the unwind tables and the debug information of both instruction sets. The
# program runs, the debug information finds its functions, the links on one
# and several threads agree, and an out-of-range PREL31 is still reported.
source "$QUARN_E2E_LIB"
require_tools qemu-arm llvm-dwarfdump
require_dirs "$ARM_SYSROOT/lib"

write_file thumb.c <<'C'
#include <stdio.h>
#include <string.h>

static int __attribute__((noinline)) thumb_twice(int x) { return 2 * x; }
static int __attribute__((noinline)) thumb_square(int x) { return x * x; }
int (*const thumb_ops[])(int) = { thumb_twice, thumb_square };
volatile int first = 0;
static const char *const words[] = { "alpha beta" + 6, "gamma", "alpha beta" };
extern int arm_apply(int which, int x);
extern const char *arm_word(void);
extern long arm_distance(void);

int main(void)
{
  printf("%d %d %d %d\n", thumb_ops[first](20), thumb_ops[first + 1](7), arm_apply(first, 5),
         arm_apply(first + 1, 9));
  printf("%s|%s|%s|%s\n", words[0], words[1], words[2], arm_word());
  printf("%ld\n", arm_distance());
  return strcmp(words[0], "beta") != 0;
}
C
write_file arm.c <<'C'
static int __attribute__((noinline)) arm_plus(int x) { return x + 100; }
static int __attribute__((noinline)) arm_minus(int x) { return x - 100; }
int (*const arm_ops[])(int) = { arm_plus, arm_minus };
static const char *const arm_words[] = { "delta epsilon" + 6 };
static int target_word = 1;

int arm_apply(int which, int x) { return arm_ops[which](x); }
const char *arm_word(void) { return arm_words[0]; }

// A word holding the distance from itself to target_word (R_ARM_REL32).
extern const int distance_word;
__asm__(".section .data.distance,\"aw\"\n.align 2\n.global distance_word\n"
        "distance_word: .word target_word - .\n.text\n");
long arm_distance(void)
{
  return (long)((const char*)&distance_word + distance_word - (const char*)&target_word);
}
C
compile_arm thumb.o thumb.c -mthumb -march=armv7-a -fno-pic -g
compile_arm arm.o arm.c -marm -march=armv7-a -fno-pic -g
expect_contains "local REL32" "R_ARM_REL32" "$(llvm-readelf -r arm.o)"

L=$ARM_SYSROOT/lib
link_args=(--dynamic-linker /lib/ld-linux-armhf.so.3 "$L/crt1.o" "$L/crti.o" "$ARM_GCC_DIR/crtbegin.o"
           thumb.o arm.o "$L/libc.so.6" "$L/libc_nonshared.a" "$L/ld-linux-armhf.so.3"
           "$ARM_GCC_DIR/libgcc.a" "$ARM_GCC_DIR/crtend.o" "$L/crtn.o")
run_capture link "$QUARN" -o prog "${link_args[@]}"
expect_eq "link status" 0 "$link_status"
expect_eq "link messages" "" "$link_err"

run_capture run run_arm ./prog
expect_eq "program status" 0 "$run_status"
expect_eq "program output" "40 49 105 -91
beta|gamma|alpha beta|epsilon
0" "$run_out"

# The debug information of each instruction set leads back to its functions.
for fn in thumb_square arm_minus; do
  addr=$(llvm-readelf -s prog | awk -v f="$fn" '$8 == f { print $2 }')
  [ -n "$addr" ] || fail "no symbol $fn in the output"
  # Thumb symbols carry bit 0; the code starts one byte lower.
  expect_contains "debug information at $fn" "\"$fn\"" \
    "$(llvm-dwarfdump --lookup=$(( 0x$addr & ~1 )) prog)"
done

for threads in --threads "--threads --thread-count=3"; do
  # shellcheck disable=SC2086
  run_capture relink "$QUARN" $threads -o "prog.threads" "${link_args[@]}"
  expect_eq "link with $threads" 0 "$relink_status"
  cmp -s prog prog.threads || fail "link with $threads differs"
done

# An unwind-style word that cannot reach its local target is an error.
write_file far.s <<'ASM'
        .syntax unified
        .text
        .global _start
_start: bx      lr
        .section .far,"ax",%progbits
far:    bx      lr
        .data
        .align  2
        .word   far(prel31)
ASM
compile_arm far.o far.s
run_capture far "$QUARN" -o far far.o --section-start=.data=0x90000000 \
  --section-start=.far=0x10000
expect_eq "far link status" 1 "$far_status"
expect_contains "far link message" "far.o(.data+0x0): error: relocation overflow in R_ARM_PREL31" \
  "$far_err"
