# Collection and folding over C++ objects that share COMDAT groups of several
# members (code, its unwind entry, a guarded static): one copy of each group
# is kept, its members are matched by name across objects, and the program
# behaves as when linked without either; the decisions do not depend on the
# thread count.
source "$QUARN_E2E_LIB"

cflags=(-march=armv7-a -ffunction-sections -fdata-sections -fno-inline)

write_file shared.h <<'CC'
#include <stdexcept>
template<int N> int bump(int x)
{
  static int calls = 0;
  if (x < 0)
    throw std::runtime_error("negative");
  return ++calls * N + x;
}
inline int total() { return bump<1>(0) + bump<2>(0); }
CC
for i in 1 2 3; do
  write_file part$i.cc <<CC
#include "shared.h"
int part$i() { return bump<1>($i) + bump<2>($i) + bump<$((i + 2))>($i) + total(); }
CC
  compile_arm part$i.o part$i.cc "${cflags[@]}"
done
write_file main.cc <<'CC'
#include <cstdio>
#include "shared.h"
int part1();
int part2();
int part3();
int main()
{
  // One counter per instance across all objects: evaluated in order.
  const int a = part1(), b = part2(), c = part3(), d = total();
  std::printf("%d %d %d %d\n", a, b, c, d);
  try {
    bump<1>(-1);
  } catch (const std::exception& e) {
    std::printf("caught %s\n", e.what());
  }
  return 0;
}
CC
compile_arm main.o main.cc "${cflags[@]}"

objects=(main.o part1.o part2.o part3.o)

link_arm_cxx plain "${objects[@]}"
capture expected run_arm ./plain
expect_eq "program without collection" "15 31 47 21
caught negative" "$expected"

for flags in --gc-sections --icf=all --gc-sections,--icf=all; do
  link_arm_cxx "out$flags" "${objects[@]}" -Wl,$flags
  run_capture run run_arm "./out$flags"
  expect_eq "program with $flags" "$expected" "$run_out"
  capture symbols llvm-readelf -s --wide "out$flags"
  copies=$(grep -c ' _Z4bumpILi1EEii$' <<< "$symbols" || true)
  expect_eq "one copy of the shared code with $flags" 1 "$copies"
  expect_same_on_threads "out$flags" clang++ --target=$ARM_TRIPLE -march=armv7-a \
    -mfloat-abi=hard --ld-path="$QUARN" "${objects[@]}" -Wl,$flags
done
