# Many objects instantiate the same templates: every instance is a COMDAT
# group, and with -g each object's debug information refers to its own
# copies, most of them discarded. The link keeps one copy of each, gives
# the same bytes on one thread and on several, and the program runs.
source "$QUARN_E2E_LIB"

write_file common.h <<'CXX'
template<int N>
struct Step
{
  [[gnu::noinline]] static unsigned apply(unsigned v) { return v * 3 + N; }
};
template<int N>
unsigned chain(unsigned v) { return Step<N>::apply(chain<N - 1>(v)); }
template<>
inline unsigned chain<0>(unsigned v) { return v; }
CXX

units=8
for ((u = 0; u < units; ++u)); do
  write_file unit$u.cc <<CXX
#include "common.h"
unsigned unit$u(unsigned v) { return chain<40>(v + $u) % 1000003; }
CXX
done

{
  echo '#include <cstdio>'
  for ((u = 0; u < units; ++u)); do echo "unsigned unit$u(unsigned);"; done
  echo 'int main() { long s = 0;'
  for ((u = 0; u < units; ++u)); do echo "  s += unit$u($u);"; done
  echo '  std::printf("%ld\n", s); return 0; }'
} > main.cc

cxx_flags=(--target=$ARM_TRIPLE -march=armv7-a -mfloat-abi=hard -O1 -g)
objs=()
for f in main unit*.cc; do
  f=${f%.cc}
  clang++ "${cxx_flags[@]}" -c $f.cc -o $f.o || fail "clang++ could not compile $f.cc"
  objs+=($f.o)
done

# The expected sum, computed here the same way.
expected=0
for ((u = 0; u < units; ++u)); do
  v=$((u + u))
  for ((n = 1; n <= 40; ++n)); do v=$(( (v * 3 + n) & 0xffffffff )); done
  expected=$((expected + v % 1000003))
done

run_capture link clang++ "${cxx_flags[@]}" --ld-path="$QUARN" "${objs[@]}" -o prog-1
expect_eq "link status" 0 "$link_status"
expect_eq "link messages" "" "$link_err"
for t in 2 8; do
  run_capture link clang++ "${cxx_flags[@]}" --ld-path="$QUARN" -Wl,--threads \
    -Wl,--thread-count=$t "${objs[@]}" -o prog-$t
  expect_eq "link status with $t threads" 0 "$link_status"
  cmp -s prog-1 prog-$t || fail "output with $t threads differs from the single-threaded one"
done

# One copy of each instance: Step<40>::apply is defined once.
count=$(llvm-readelf -s prog-1 | grep -c ' _ZN4StepILi40EE5applyEj$' || true)
expect_eq "copies of Step<40>::apply" 1 "$count"

run_capture run run_arm ./prog-1
expect_eq "exit status" 0 "$run_status"
expect_eq "output" "$expected" "$run_out"
