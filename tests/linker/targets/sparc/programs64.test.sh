# 64-bit SPARC C programs linked by quarn, dynamic (directly and through
# the compiler driver, position-dependent and PIE) and static, run under
# qemu-sparc64 and print what the source says.
source "$QUARN_E2E_LIB"
require_tools qemu-sparc64
require_dirs /usr/sparc64-linux-gnu

T=sparc64-linux-gnu
SYSROOT=/usr/$T
GCC_DIR=$(ls -d /usr/lib/gcc-cross/$T/* | sort -V | tail -n 1)

write_file main.c <<'C'
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
__thread int tl = 5;
static __thread int stl[4] = { 1, 2, 3, 4 };
int g = 42;
int* pg = &g;
const char* names[] = { "zero", "one", "two" };
static int cmp(const void* a, const void* b) { return *(const int*)a - *(const int*)b; }
int main(int argc, char** argv)
{
  (void)argv;
  int v[5] = { 5, 3, 9, 1, 7 };
  qsort(v, 5, sizeof v[0], cmp);
  tl += argc;
  stl[argc] += 10;
  char buf[64];
  snprintf(buf, sizeof buf, "%d%d%d%d%d", v[0], v[1], v[2], v[3], v[4]);
  printf("hello %d %d %d %s %zu %s\n", g, *pg + tl, stl[1], buf, strlen(buf), names[argc]);
  return 3;
}
C

compile_for $T main.o main.c -fintegrated-as -O2
compile_for $T main-nopic.o main.c -fintegrated-as -O2 -fno-pic

CRT=(-dynamic-linker /lib64/ld-linux.so.2 $SYSROOT/lib/crt1.o $SYSROOT/lib/crti.o
     $GCC_DIR/crtbegin.o)
CRT_END=($GCC_DIR/crtend.o $SYSROOT/lib/crtn.o)

run_capture link "$QUARN" -o dyn "${CRT[@]}" main.o -L$SYSROOT/lib -L$GCC_DIR -lc \
  "${CRT_END[@]}"
expect_eq "direct dynamic link: $link_err" 0 "$link_status"
run_capture run qemu-sparc64 -L $SYSROOT ./dyn
expect_eq "dynamic program status" 3 "$run_status"
expect_eq "dynamic program output" "hello 42 48 12 13579 5 one" "$run_out"

# Through the compiler driver, position-dependent code and a PIE.
for kind in nopic pie; do
  if [ $kind = nopic ]; then obj=main-nopic.o; flags=(-no-pie); else obj=main.o; flags=(-pie); fi
  run_capture link clang --target=$T --ld-path="$QUARN" "${flags[@]}" $obj -o $kind
  expect_eq "$kind link: $link_err" 0 "$link_status"
  run_capture run qemu-sparc64 -L $SYSROOT ./$kind
  expect_eq "$kind status" 3 "$run_status"
  expect_eq "$kind output" "hello 42 48 12 13579 5 one" "$run_out"
done
capture pie_header llvm-readelf -h pie
expect_contains "PIE is a shared-object file" "DYN" "$pie_header"
capture pie_relocs llvm-readelf -r pie
expect_contains "PIE data pointers are relative" "R_SPARC_RELATIVE" "$pie_relocs"
expect_contains "PIE calls go through the PLT" "R_SPARC_JMP_SLOT" "$pie_relocs"

# Static, against libc.a.
run_capture link clang --target=$T --ld-path="$QUARN" -static main-nopic.o -o static
expect_eq "static link: $link_err" 0 "$link_status"
# The relocation scan and application run in the link's parallel tasks:
# on one thread and on several the bytes are the same.
expect_same_on_threads static clang --target=$T --ld-path="$QUARN" -static main-nopic.o
run_capture run qemu-sparc64 ./static
expect_eq "static status" 3 "$run_status"
expect_eq "static output" "hello 42 48 12 13579 5 one" "$run_out"
capture phdrs llvm-readelf -l static
expect_not_contains "static program has no interpreter" "INTERP" "$phdrs"
