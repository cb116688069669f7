# --detect-odr-violations: an inline function defined differently in two
# objects is reported with the source line of each definition; the same
# definition compiled two ways is not; without line information nothing
# can be compared. The program still links and runs.
source "$QUARN_E2E_LIB"

write_file odr1.cc <<'SRC'
inline int shared_value(int x)
{
  return x + 1;
}
int first(int x) { return shared_value(x); }
SRC

write_file odr2.cc <<'SRC'
// A different body, further down.

inline int shared_value(int x)
{
  int y = x * 3;
  y += 7;
  return y - 2;
}
int second(int x) { return shared_value(x); }
int first(int);
int main() { return first(1) + second(2); }
SRC

cxx_flags=(--target=$ARM_TRIPLE -march=armv7-a -mfloat-abi=hard -O0)
for debug in "-gdwarf-4" "-gdwarf-5" "-gdwarf-5 -gz=zlib"; do
  for f in odr1 odr2; do
    # shellcheck disable=SC2086
    clang++ "${cxx_flags[@]}" $debug -c $f.cc -o $f.o || fail "clang++ could not compile $f.cc"
  done
  run_capture link clang++ "${cxx_flags[@]}" --ld-path="$QUARN" -Wl,--detect-odr-violations \
    odr1.o odr2.o -o odr
  expect_eq "$debug: status" 0 "$link_status"
  expect_contains "$debug: warning" "warning: while linking odr: symbol 'shared_value(int)' defined in multiple places (possible ODR violation):" "$link_err"
  expect_contains "$debug: places" $'\n  odr1.cc:2 from odr1.o\n  odr2.cc:4 from odr2.o' "$link_err"
  run_capture run run_arm ./odr
  # The first definition serves both callers: 2 + 3.
  expect_eq "$debug: run" 5 "$run_status"
done

# One definition from a header, built without and with optimisation: the
# sizes differ but the lines agree.
write_file value.h <<'SRC'
inline int header_value(int x)
{
  return x * 2 + 1;
}
SRC
write_file h1.cc <<'SRC'
#include "value.h"
int one(int x) { return header_value(x); }
SRC
write_file h2.cc <<'SRC'
#include "value.h"
int one(int);
int main() { return one(2) + header_value(3); }
SRC
clang++ "${cxx_flags[@]}" -g -c h1.cc -o h1.o || fail "clang++ could not compile h1.cc"
clang++ "${cxx_flags[@]/-O0/-O2}" -fno-inline -g -c h2.cc -o h2.o || fail "clang++ could not compile h2.cc"
capture sizes llvm-readelf -s h1.o h2.o
[ "$(printf '%s\n' "$sizes" | grep -c ' FUNC .* _Z12header_valuei$')" -eq 2 ] \
  || fail "both objects should define header_value: $sizes"
run_capture agree clang++ "${cxx_flags[@]}" --ld-path="$QUARN" -Wl,--detect-odr-violations \
  h1.o h2.o -o agree
expect_eq "same definition" "0 " "$agree_status $agree_err"
run_capture run run_arm ./agree
expect_eq "same definition: run" 12 "$run_status"

# Without -g the differing definitions cannot be told apart.
for f in odr1 odr2; do
  clang++ "${cxx_flags[@]}" -c $f.cc -o $f.o || fail "clang++ could not compile $f.cc"
done
run_capture nodebug clang++ "${cxx_flags[@]}" --ld-path="$QUARN" -Wl,--detect-odr-violations \
  odr1.o odr2.o -o odr
expect_eq "no line information" "0 " "$nodebug_status $nodebug_err"
