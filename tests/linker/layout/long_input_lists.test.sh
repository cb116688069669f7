# Thousands of sections for one output section in the layout pass after
# collection and folding, past the length at which an output section's list
# of inputs takes room for all the rest at once: every kept function is
# placed and reached, the unused ones go, and the output is the same on one
# thread and on several.
source "$QUARN_E2E_LIB"
require_tools qemu-arm
require_dirs "$ARM_SYSROOT"

# Three units of 2400 functions each; main calls two in three of them
# through a table of each unit.
units=3
count=2400
objects=()
for ((u = 0; u < units; u++)); do
  {
    for ((i = 0; i < count; i++)); do
      echo "__attribute__((noinline)) unsigned f${u}_$i(unsigned x) { return x * $((2 * i + 3))u + $((u * count + i))u; }"
    done
    echo "unsigned (*const table$u[])(unsigned) = {"
    for ((i = 0; i < count; ++i)); do (( i % 3 == 2 )) || echo "  f${u}_$i,"; done
    echo "};"
    echo "unsigned run$u(unsigned acc)"
    echo "{"
    echo "  for (unsigned i = 0; i < sizeof table$u / sizeof *table$u; ++i)"
    echo "    acc = table$u[i](acc);"
    echo "  return acc;"
    echo "}"
  } > u$u.c
  compile_arm u$u.o u$u.c -march=armv7-a -ffunction-sections -fdata-sections
  objects+=(u$u.o)
done
write_file main.c <<'C'
#include <stdio.h>
unsigned run0(unsigned), run1(unsigned), run2(unsigned);
int main(void) { printf("%u\n", run2(run1(run0(7)))); return 0; }
C
compile_arm main.o main.c -march=armv7-a

link=(clang --target=$ARM_TRIPLE -march=armv7-a -mfloat-abi=hard --ld-path="$QUARN" main.o
      "${objects[@]}")
run_capture plain "${link[@]}" -o plain
expect_eq "plain link: $plain_err" 0 "$plain_status"
capture expected run_arm ./plain

for flags in --gc-sections "--gc-sections --icf=all" --icf=all; do
  name=out${flags// /}
  name=${name//[=-]/}
  run_capture gc "${link[@]}" -Wl,${flags// /,} -Wl,--print-gc-sections -o "$name"
  expect_eq "link with $flags: $gc_err" 0 "$gc_status"
  capture got run_arm "./$name"
  expect_eq "output of the $flags program" "$expected" "$got"
  if [[ $flags == *gc-sections* ]]; then
    expect_contains "$flags drops an unused function" "'.text.f2_2399' in file 'u2.o'" "$gc_err"
    expect_not_contains "$flags keeps a called one" "'.text.f2_2398'" "$gc_err"
    capture symbols llvm-readelf -s -W "$name"
    expect_contains "$flags keeps the last called function" " f2_2398" "$symbols"
    expect_not_contains "$flags drops the last unused function" " f2_2399" "$symbols"
  fi
  expect_same_on_threads "$name" "${link[@]}" -Wl,${flags// /,}
done
