# Collection keeps what the final definitions need. The first object calls
# functions whose weak definitions come early and whose strong ones come
# only after many other inputs: from a later object, and from an archive
# member pulled in for another symbol. The references of the first object
# may be taken while those later inputs are still being read, so they must
# lead to the definitions the link ends with, on one thread or on several.
source "$QUARN_E2E_LIB"
require_tools qemu-arm llvm-ar
require_dirs "$ARM_SYSROOT"

flags=(-march=armv7-a -ffunction-sections -fdata-sections)
write_file main.c <<'C'
#include <stdio.h>
const char *pick(void);
const char *member_pick(void);
int member_only(void);
int fill_sum(void);
int main(void)
{
  printf("%s %s %d %d\n", pick(), member_pick(), member_only(), fill_sum());
  return 0;
}
C
# The helpers count their calls, so that the calls stay.
write_file weak.c <<'C'
volatile int weak_calls;
__attribute__((noinline)) const char *weak_helper(void) { ++weak_calls; return "weak"; }
__attribute__((noinline)) const char *weak_member_helper(void) { ++weak_calls; return "weak-member"; }
__attribute__((weak)) const char *pick(void) { return weak_helper(); }
__attribute__((weak)) const char *member_pick(void) { return weak_member_helper(); }
C
write_file strong.c <<'C'
volatile int strong_calls;
__attribute__((noinline)) const char *strong_helper(void) { ++strong_calls; return "strong"; }
const char *pick(void) { return strong_helper(); }
C
write_file member.c <<'C'
volatile int member_calls;
__attribute__((noinline)) const char *member_helper(void) { ++member_calls; return "member"; }
const char *member_pick(void) { return member_helper(); }
int member_only(void) { return 7; }
C
compile_arm main.o main.c "${flags[@]}"
compile_arm weak.o weak.c "${flags[@]}"
compile_arm strong.o strong.c "${flags[@]}"
compile_arm member.o member.c "${flags[@]}"
run_capture ar llvm-ar rcs libmember.a member.o
expect_eq "archive: $ar_err" 0 "$ar_status"

# Objects between the weak and the strong definitions, so that the first
# objects' relocations are taken well before the last are read.
fill=()
n=40
for ((i = 0; i < n; i++)); do
  next=$((i + 1))
  if ((next < n)); then
    body="return $i + fill$next();"
    decl="int fill$next(void);"
  else
    body="return $i;"
    decl=""
  fi
  printf '%s\nint fill%d(void) { %s }\nint unused_fill%d(void) { return %d; }\n' \
    "$decl" "$i" "$body" "$i" "$i" > fill$i.c
  compile_arm fill$i.o fill$i.c "${flags[@]}"
  fill+=(fill$i.o)
done
write_file sum.c <<'C'
int fill0(void);
int fill_sum(void) { return fill0(); }
C
compile_arm sum.o sum.c "${flags[@]}"

inputs=(main.o weak.o sum.o "${fill[@]}" strong.o libmember.a)
expected="strong member 7 $((n * (n - 1) / 2))"
for threads in --no-threads --threads,--thread-count=4; do
  run_capture link clang --target=$ARM_TRIPLE -march=armv7-a -mfloat-abi=hard \
    --ld-path="$QUARN" -Wl,--gc-sections,--print-gc-sections,$threads -o prog-$threads \
    "${inputs[@]}"
  expect_eq "link with $threads: $link_err" 0 "$link_status"
  capture got run_arm ./prog-$threads
  expect_eq "output with $threads" "$expected" "$got"
  for gone in "'.text.weak_helper' in file 'weak.o'" "'.text.weak_member_helper' in file 'weak.o'" \
    "'.text.pick' in file 'weak.o'" "'.text.member_pick' in file 'weak.o'" \
    "'.text.unused_fill3' in file 'fill3.o'"; do
    expect_contains "$threads drops $gone" "$gone" "$link_err"
  done
  for kept in "'.text.strong_helper'" "'.text.member_helper'" "'.text.pick' in file 'strong.o'" \
    "'.text.member_pick' in file 'libmember.a(member.o)'" "'.text.fill39'"; do
    expect_not_contains "$threads keeps $kept" "$kept" "$link_err"
  done
done
cmp -s prog---no-threads prog---threads,--thread-count=4 \
  || fail "one thread and four threads give different outputs"
