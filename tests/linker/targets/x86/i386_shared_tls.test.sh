# An i386 shared object of our own, loaded by executables that quarn links
# too: thread-local data of the library reached by general-dynamic,
# local-dynamic and initial-exec code (and of the executable by local-exec
# code), calls through the PLT both ways, an indirect function of the
# library, and data of the library copied into a position-dependent
# executable. Every program prints what its ld.lld-linked twin prints.
source "$QUARN_E2E_LIB"

TRIPLE=i386-linux-gnu

write_file lib.c <<'C'
#include <stdio.h>

__thread int lib_tls = 10;
static __thread int lib_tls_local = 20;
__thread int lib_tls_ie __attribute__((tls_model("initial-exec"))) = 30;
int lib_data = 7;

int lib_bump(void) { return ++lib_tls; }
static int helper(int x) { return x + lib_tls_local++; }
int lib_call(int x)
{
  printf("lib_call %d\n", x);
  return helper(x) + lib_bump();
}
int *lib_tls_address(void) { return &lib_tls; }
int lib_ie(void) { return lib_tls_ie += 2; }

static int choose_fast(void) { return 1000; }
static int (*resolve_pick(void))(void) { return choose_fast; }
int lib_pick(void) __attribute__((ifunc("resolve_pick")));
C

write_file main.c <<'C'
#include <stdio.h>

extern __thread int lib_tls;
extern int lib_data;
int lib_call(int);
int lib_bump(void);
int lib_ie(void);
int *lib_tls_address(void);
int lib_pick(void);

__thread int exe_tls = 3;
static __thread int exe_tls_local = 4;

int main(void)
{
  int r = lib_call(1);
  int (*pick)(void) = lib_pick;
  exe_tls_local += exe_tls;
  printf("r=%d data=%d tls=%d same=%d ie=%d exe=%d pick=%d/%d\n", r, lib_data, lib_tls,
         lib_tls_address() == &lib_tls, lib_ie(), exe_tls_local, lib_pick(), pick());
  return 0;
}
C
expected="lib_call 1
r=32 data=7 tls=11 same=1 ie=32 exe=7 pick=1000/1000"

clang --target=$TRIPLE -O2 -fPIC -c lib.c -o lib.o || fail "compile library"
clang --target=$TRIPLE -O2 -fno-pic -c main.c -o main.o || fail "compile main"
clang --target=$TRIPLE -O2 -fPIE -c main.c -o main_pie.o || fail "compile PIE main"

relocs=$(llvm-readelf -r lib.o)
for r in R_386_TLS_GD R_386_TLS_LDM R_386_TLS_LDO_32 R_386_TLS_GOTIE; do
  expect_contains "library object uses $r" "$r" "$relocs"
done

clang -m32 -fuse-ld=lld -shared lib.o -o libref.so || fail "reference library"
clang -m32 -fuse-ld=lld -no-pie main.o -L. -lref -Wl,-rpath,'$ORIGIN' -o ref \
  || fail "reference program"
run_capture ref qemu-i386 -L / ./ref
expect_eq "reference output" "$expected" "$ref_out"

run_capture lib clang -m32 --ld-path="$QUARN" -shared lib.o -o libq.so
expect_eq "library link status" 0 "$lib_status"
expect_eq "library link messages" "" "$lib_err"
dyn=$(llvm-readelf -d -r libq.so)
expect_contains "module-id relocation" "R_386_TLS_DTPMOD32" "$dyn"
expect_contains "offset relocation" "R_386_TLS_DTPOFF32" "$dyn"
expect_contains "initial-exec relocation" "R_386_TLS_TPOFF" "$dyn"
expect_contains "static TLS flag" "STATIC_TLS" "$dyn"

for form in no-pie pie; do
  obj=main.o
  [ "$form" = pie ] && obj=main_pie.o
  run_capture link clang -m32 --ld-path="$QUARN" "-$form" "$obj" -L. -lq \
    -Wl,-rpath,'$ORIGIN' -o "main_$form"
  expect_eq "$form link status" 0 "$link_status"
  expect_eq "$form link messages" "" "$link_err"
  run_capture run qemu-i386 -L / "./main_$form"
  expect_eq "$form status" 0 "$run_status"
  expect_eq "$form output" "$expected" "$run_out"
done

# Our library under the ld.lld-linked program, and the other way round.
cp libq.so libref.so
run_capture mixed qemu-i386 -L / ./ref
expect_eq "ld.lld program with our library" "$expected" "$mixed_out"
