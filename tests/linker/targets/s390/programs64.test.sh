# 64-bit S/390 programs linked by quarn and run under qemu-s390x: a
# freestanding static program, C programs against the C library (dynamic,
# directly and through the compiler driver, position-dependent and PIE;
# static against libc.a, whose string functions are IFUNCs and whose
# start-up sets up TLS).
source "$QUARN_E2E_LIB"
require_tools qemu-s390x
require_dirs /usr/s390x-linux-gnu

T=s390x-linux-gnu
SYSROOT=/usr/$T
require_files $SYSROOT/lib/libc.a
GCC_DIR=$(ls -d /usr/lib/gcc-cross/$T/* | sort -V | tail -n 1)

# No C library: system calls straight from _start.
write_file start.c <<'C'
static long sys(long n, long a, long b, long c) {
  register long r1 __asm__("r1") = n;
  register long r2 __asm__("r2") = a;
  register long r3 __asm__("r3") = b;
  register long r4 __asm__("r4") = c;
  __asm__ volatile("svc 0" : "+r"(r2) : "r"(r1), "r"(r3), "r"(r4) : "memory");
  return r2;
}
int counter = 40;
const char *msg = "hello s390x\n";
static int len(const char *s) { int n = 0; while (s[n]) n++; return n; }
void _start(void) {
  sys(4, 1, (long)msg, len(msg));
  sys(1, counter + 2, 0, 0);
  for (;;) {}
}
C
compile_for $T start.o start.c -O1 -fno-pic
run_capture link "$QUARN" -o free start.o
expect_eq "freestanding link: $link_err" 0 "$link_status"
run_capture run qemu-s390x ./free
expect_eq "freestanding status" 42 "$run_status"
expect_eq "freestanding output" "hello s390x" "$run_out"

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
compile_for $T main.o main.c -O2
compile_for $T main-nopic.o main.c -O2 -fno-pic
expected="hello 42 48 12 13579 5 one"

run_capture link "$QUARN" -o dyn -dynamic-linker /lib/ld64.so.1 $SYSROOT/lib/crt1.o \
  $SYSROOT/lib/crti.o $GCC_DIR/crtbegin.o main-nopic.o -L$SYSROOT/lib -L$GCC_DIR -lc \
  $GCC_DIR/crtend.o $SYSROOT/lib/crtn.o
expect_eq "direct dynamic link: $link_err" 0 "$link_status"
run_capture run qemu-s390x -L $SYSROOT ./dyn
expect_eq "dynamic program status" 3 "$run_status"
expect_eq "dynamic program output" "$expected" "$run_out"

for kind in nopic pie; do
  if [ $kind = nopic ]; then obj=main-nopic.o; flags=(-no-pie); else obj=main.o; flags=(-pie); fi
  run_capture link clang --target=$T --ld-path="$QUARN" "${flags[@]}" $obj -o $kind
  expect_eq "$kind link: $link_err" 0 "$link_status"
  run_capture run qemu-s390x -L $SYSROOT ./$kind
  expect_eq "$kind status" 3 "$run_status"
  expect_eq "$kind output" "$expected" "$run_out"
done
capture pie_header llvm-readelf -h pie
expect_contains "PIE is a shared-object file" "DYN" "$pie_header"
capture pie_relocs llvm-readelf -r pie
expect_contains "PIE data pointers are relative" "R_390_RELATIVE" "$pie_relocs"
expect_contains "PIE calls go through the PLT" "R_390_JMP_SLOT" "$pie_relocs"
# 64-bit hash entries, PLT entries of 32 bytes.
capture sections llvm-readelf -S --wide nopic
entsize() { awk -v n="$1" '{ for (i = 1; i < NF; i++) if ($i == n) print $(i + 5) }' <<< "$sections"; }
expect_eq "8-byte .hash entries" 08 "$(entsize .hash)"
expect_eq ".plt entry size" 20 "$(entsize .plt)"

# Static, against libc.a: the IFUNC string functions resolve through
# IRELATIVE relocations that __rela_iplt_start and __rela_iplt_end bracket.
run_capture link clang --target=$T --ld-path="$QUARN" -static main-nopic.o -o static
expect_eq "static link: $link_err" 0 "$link_status"
# The relocation scan and application run in the link's parallel tasks:
# on one thread and on several the bytes are the same.
expect_same_on_threads static clang --target=$T --ld-path="$QUARN" -static main-nopic.o
run_capture run qemu-s390x ./static
expect_eq "static status" 3 "$run_status"
expect_eq "static output" "$expected" "$run_out"
capture phdrs llvm-readelf -l static
expect_not_contains "static program has no interpreter" "INTERP" "$phdrs"
capture static_relocs llvm-readelf -r static
expect_contains "IFUNC entries" "R_390_IRELATIVE" "$static_relocs"
capture static_syms llvm-readelf -s static
start=$(awk '$8 == "__rela_iplt_start" { print $2 }' <<< "$static_syms")
end=$(awk '$8 == "__rela_iplt_end" { print $2 }' <<< "$static_syms")
count=$(grep -c R_390_IRELATIVE <<< "$static_relocs")
expect_eq "__rela_iplt_end - __rela_iplt_start" $((24 * count)) $((16#$end - 16#$start))

# Thread-local variables of another object: initial-exec code keeps its
# GOT entry (filled at link time without a loader), general-dynamic code
# moves to local exec in every kind of executable.
write_file ie1.c <<'C'
#include <stdio.h>
extern __thread int xv __attribute__((tls_model("initial-exec")));
extern __thread int yv;
int main(void) { xv += 1; yv += 2; printf("%d %d\n", xv, yv); return 0; }
C
write_file ie2.c <<'C'
__thread int pad[3] = { 1, 2, 3 };
__thread int xv = 41;
__thread int yv = 5;
C
compile_for $T ie1.o ie1.c -O1 -fPIC
compile_for $T ie2.o ie2.c -O1 -fPIC
for kind in -static -no-pie -pie; do
  run_capture link clang --target=$T --ld-path="$QUARN" $kind ie1.o ie2.o -o ie$kind
  expect_eq "TLS $kind link: $link_err" 0 "$link_status"
  run_capture run qemu-s390x -L $SYSROOT ./ie$kind
  expect_eq "TLS $kind output" "42 7" "$run_out"
done
