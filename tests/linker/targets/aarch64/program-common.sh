# Sources, objects and the comparison of quarn's link with ld.lld's for
# the AArch64 program tests; sourced after tests/lib/e2e.sh.
A64=aarch64-linux-gnu
SYSROOT=/usr/$A64
GCC_DIR=$(ls -d /usr/lib/gcc-cross/$A64/* | sort -V | tail -n 1)

write_file prog.c <<'C'
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

__thread int counter = 5;
static __thread long local_tls[4] = { 1, 2, 3, 4 };
extern __thread int other_tls;

struct item { const char* name; int (*fn)(int); };
static int twice(int x) { return 2 * x; }
static int square(int x) { return x * x; }
static struct item items[] = { { "twice", twice }, { "square", square } };
static const char* messages[] = { "alpha", "beta", "gamma" };

int helper(int);

static int by_value(const void* a, const void* b)
{ return *(const int*)a - *(const int*)b; }

int main(int argc, char** argv)
{
  int values[] = { 9, 3, 7, 1 };
  qsort(values, 4, sizeof values[0], by_value);
  counter += argc;
  local_tls[2] += counter;
  other_tls += 3;
  for (int i = 0; i < 2; ++i)
    printf("%s(%d) = %d\n", items[i].name, i + 3, items[i].fn(i + 3));
  printf("sorted %d %d %d %d\n", values[0], values[1], values[2], values[3]);
  printf("tls %d %ld %d\n", counter, local_tls[2], other_tls);
  printf("%s %zu %s\n", messages[argc], strlen(messages[2]), strchr("linker", 'k'));
  printf("helper %d\n", helper(20));
  return 0;
}
C
write_file helper.c <<'C'
__thread int other_tls = 30;
int helper(int x) { return x + 22; }
C

for pic in nopic pic; do
  flags=()
  [ $pic = pic ] && flags=(-fPIC)
  compile_for $A64 prog-$pic.o prog.c -O1 "${flags[@]}"
  compile_for $A64 helper-$pic.o helper.c -O1 "${flags[@]}"
done


# The reference: each form linked by ld.lld through the driver.
link_both() {
  local name=$1
  shift
  clang --target=$A64 -fuse-ld=lld "$@" -o "$name.lld" || fail "ld.lld link of $name"
  run_capture link clang --target=$A64 --ld-path="$QUARN" "$@" -o "$name.quarn"
  expect_eq "$name: link status" 0 "$link_status"
  expect_eq "$name: link messages" "" "$link_err"
  capture expected qemu-aarch64 -L "$SYSROOT" "./$name.lld" a
  capture actual qemu-aarch64 -L "$SYSROOT" "./$name.quarn" a
  expect_eq "$name: output" "$expected" "$actual"
}

