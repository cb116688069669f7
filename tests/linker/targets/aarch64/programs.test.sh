# 64-bit ARM programs linked by quarn run under qemu-aarch64 and print what
# the same programs linked by ld.lld print: a static program against the
# cross libc.a (its string functions are IFUNCs, called through IRELATIVE
# PLT entries; its TLS accesses relaxed to local-exec), a dynamic program
# and a PIE against the shared libc, each both directly and through the
# compiler driver.
source "$QUARN_E2E_LIB"

A64=aarch64-linux-gnu
SYSROOT=/usr/$A64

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

link_both static-nopic -static prog-nopic.o helper-nopic.o
link_both static-pic -static prog-pic.o helper-pic.o
link_both dynamic prog-nopic.o helper-nopic.o -no-pie
link_both pie prog-pic.o helper-pic.o -pie

# The static program's IFUNCs went through IRELATIVE entries of .rela.plt,
# spanned by __rela_iplt_start and __rela_iplt_end.
capture relocs llvm-readelf -r --wide static-nopic.quarn
expect_contains "static IRELATIVE" "R_AARCH64_IRELATIVE" "$relocs"
capture syms llvm-readelf -s --wide static-nopic.quarn
start=$(awk '$8 == "__rela_iplt_start" { print $2 }' <<< "$syms")
end=$(awk '$8 == "__rela_iplt_end" { print $2 }' <<< "$syms")
count=$(grep -c R_AARCH64_IRELATIVE <<< "$relocs")
expect_eq "IRELATIVE span" $((count * 24)) $((16#$end - 16#$start))

# The same static link without the driver.
GCC_DIR=$(ls -d /usr/lib/gcc-cross/$A64/* | sort -V | tail -n 1)
run_capture direct "$QUARN" -static -o direct.quarn "$SYSROOT/lib/crt1.o" "$SYSROOT/lib/crti.o" \
  "$GCC_DIR/crtbeginT.o" prog-nopic.o helper-nopic.o -L"$GCC_DIR" -L"$SYSROOT/lib" \
  --start-group -lgcc -lgcc_eh -lc --end-group "$GCC_DIR/crtend.o" "$SYSROOT/lib/crtn.o"
expect_eq "direct link status" 0 "$direct_status"
capture direct_out qemu-aarch64 ./direct.quarn a
capture expected qemu-aarch64 ./static-nopic.lld a
expect_eq "direct static output" "$expected" "$direct_out"

# A dynamic program against the shared libc, linked directly.
run_capture dyn "$QUARN" --dynamic-linker /lib/ld-linux-aarch64.so.1 -o dyn.quarn \
  "$SYSROOT/lib/crt1.o" "$SYSROOT/lib/crti.o" "$GCC_DIR/crtbegin.o" prog-nopic.o \
  helper-nopic.o -L"$SYSROOT/lib" -lc "$GCC_DIR/crtend.o" "$SYSROOT/lib/crtn.o"
expect_eq "direct dynamic link status" 0 "$dyn_status"
capture dyn_out qemu-aarch64 -L "$SYSROOT" ./dyn.quarn a
expect_eq "direct dynamic output" "$expected" "$dyn_out"

# A relocatable link keeps the relocations; the program linked from it
# prints the same.
run_capture rel "$QUARN" -r -o combined.o prog-nopic.o helper-nopic.o
expect_eq "relocatable link status" 0 "$rel_status"
link_both from-relocatable combined.o -no-pie
