# A generated program whose code is larger than the reach of a BL, linked
# on one thread and on several: the outputs must be byte-identical every
# time, and what they compute must be right.
#
# 32 C units, half ARM and half Thumb, each with a function that calls one
# of another unit far away, directly and through a function pointer, and
# each followed by 1.2 MiB of padding code that ends in a branch: 38 MiB of
# code, so most calls need long-branch or interworking stubs in several stub
# groups. The sections that end a group hold its stubs and are relocated
# through the relaxed-section lookups, which tasks on several threads then
# reach at once.
source "$QUARN_E2E_LIB"

n=32
pad=0x12c000
for ((i = 0; i < n; i++)); do
  next=$(( (i * 37 + 11) % n ))
  mode=-marm
  ((i % 2)) && mode=-mthumb
  cat > u$i.c <<C
#include <string.h>
extern unsigned f$next(unsigned depth, unsigned acc);
static const char tag$i[] = "u$i";
unsigned (*const p$i)(unsigned, unsigned) = f$next;
unsigned seen$i;

unsigned f$i(unsigned depth, unsigned acc)
{
  seen$i++;
  if (depth == 0)
    return acc;
  acc = acc * 31u + (unsigned)strlen(tag$i) + $i;
  return (depth & 1) ? p$i(depth - 1, acc) : f$next(depth - 1, acc);
}

__asm__(".section .text.pad$i,\"ax\",%progbits\n"
        ".arm\n"
        ".space $pad\n"
        "b f$i\n"
        ".text\n");
C
  echo "u$i.c $mode"
done > units.txt
# One function with 512 calls, each to its own target 32 MiB away: the
# reach of a BL ends in the middle of them. Every stub added moves the
# targets further and puts more calls out of reach, which takes a few
# relaxation passes to settle. Each target folds its own number into the
# result, so a call that reaches the wrong one shows.
{
  cat <<'ASM'
        .syntax unified
        .arm
        .section .text.window, "ax", %progbits
        .global window
        .type   window, %function
        .p2align 2
window:
        push    {r4, lr}
ASM
  for ((i = 0; i < 512; i++)); do echo "        bl      t$((511 - i))"; done
  echo "        pop     {r4, pc}"
  for ((g = 0; g < 8; g++)); do
    size=0x400000
    ((g == 7)) && size=0x3febf0
    printf '        .section .text.gap%d, "ax", %%progbits\n        .space %s\n' $g $size
  done
  echo '        .section .text.targets, "ax", %progbits'
  for ((j = 0; j < 512; j++)); do
    cat <<ASM
        .type   t$j, %function
t$j:
        movw    r1, #$j
        add     r0, r0, r0, lsl #1
        add     r0, r0, r1
        bx      lr
ASM
  done
} > window.s
compile_arm window.o window.s -march=armv7-a
write_file main.c <<'C'
#include <stdio.h>
extern unsigned f0(unsigned depth, unsigned acc);
extern unsigned window(unsigned acc);
int main(void)
{
  printf("%u %u\n", f0(1000, 1), window(0));
  return 0;
}
C

# Builds the units in parallel: one clang per unit is the slow part.
xargs -P "$(nproc)" -L 1 sh -c \
  'clang --target='"$ARM_TRIPLE"' -march=armv7-a -mfloat-abi=hard -O1 -fPIE -c "$0" -o "${0%.c}.o" "$1"' \
  < units.txt || fail "clang could not compile the units"
compile_arm main.o main.c -march=armv7-a -fPIE
objs=(main.o window.o)
for ((i = 0; i < n; i++)); do objs+=(u$i.o); done

# What the chain computes, the same way in 32-bit unsigned arithmetic.
expected=1 at=0
for ((d = 1000; d > 0; d--)); do
  len=$(( at >= 10 ? 3 : 2 ))
  expected=$(( (expected * 31 + len + at) & 0xffffffff ))
  at=$(( (at * 37 + 11) % n ))
done
folded=0
for ((j = 511; j >= 0; j--)); do folded=$(( (folded * 3 + j) & 0xffffffff )); done
expected="$expected $folded"

crt=(-dynamic-linker /lib/ld-linux-armhf.so.3 -pie
     "$ARM_SYSROOT/lib/Scrt1.o" "$ARM_SYSROOT/lib/crti.o" "$ARM_GCC_DIR/crtbeginS.o")
crt_end=(-L"$ARM_GCC_DIR" -L"$ARM_SYSROOT/lib" -lc -lgcc "$ARM_GCC_DIR/crtendS.o"
         "$ARM_SYSROOT/lib/crtn.o")

# link OUT FLAGS...: links the program directly with quarn.
link() {
  local out=$1
  shift
  run_capture link "$QUARN" "$@" "${crt[@]}" "${objs[@]}" "${crt_end[@]}" -o "$out"
  expect_eq "link $*: status" 0 "$link_status"
  expect_eq "link $*: messages" "" "$link_err"
}

link one
run_capture run run_arm ./one
expect_eq "single-threaded output: status" 0 "$run_status"
expect_eq "single-threaded output: result" "$expected" "$run_out"
code=$(llvm-readelf -S --wide one | sed -E 's/^ *\[ *[0-9]+\] *//' | awk '$1 == ".text" { print $5 }')
[ -n "$code" ] || fail "no .text in the output"
(( 16#$code > 32 << 20 )) || fail ".text is 0x$code bytes, within the reach of a BL"

for round in 1 2; do
  for flags in "--threads" "--threads --thread-count=3" "--thread-count=8" \
               "--threads --thread-count=16"; do
    # shellcheck disable=SC2086
    link threaded $flags
    cmp -s one threaded || fail "round $round, $flags: output differs from the single-threaded one"
  done
done
run_capture run run_arm ./threaded
expect_eq "threaded output: result" "$expected" "$run_out"

# The same through the compiler driver.
run_capture cc clang --target=$ARM_TRIPLE -march=armv7-a -mfloat-abi=hard -pie \
  --ld-path="$QUARN" "${objs[@]}" -o cc-one
expect_eq "driver link: status" 0 "$cc_status"
for round in 1 2; do
  run_capture cc clang --target=$ARM_TRIPLE -march=armv7-a -mfloat-abi=hard -pie \
    --ld-path="$QUARN" -Wl,--threads "${objs[@]}" -o cc-threaded
  expect_eq "driver link with threads: status" 0 "$cc_status"
  cmp -s cc-one cc-threaded || fail "round $round: driver link with threads differs"
done
run_capture run run_arm ./cc-threaded
expect_eq "driver-linked output: result" "$expected" "$run_out"
