# A 64-bit SPARC shared object of our own with thread-local data reached
# through general- and local-dynamic code and calls through its PLT, loaded
# by executables whose TLS code is initial-exec already (PIE and
# position-dependent code) or general-dynamic code that moves to
# initial-exec (the library's variable) and local-exec (its own); all
# linked by quarn and run under qemu-sparc64.
source "$QUARN_E2E_LIB"
require_tools qemu-sparc64
require_dirs /usr/sparc64-linux-gnu

T=sparc64-linux-gnu
SYSROOT=/usr/$T

write_file lib.c <<'C'
#include <stdio.h>
#include <string.h>
__thread int lib_counter = 10;
static __thread int lib_hidden = 100;
__thread char lib_buffer[64];
int lib_bump(int by)
{
  lib_counter += by;
  lib_hidden += 2 * by;
  lib_buffer[by & 63] = (char)by;
  return lib_counter + lib_hidden + lib_buffer[by & 63] + (int)strlen("abc");
}
int* lib_counter_address(void) { return &lib_counter; }
void lib_say(const char* s) { printf("lib says %s\n", s); }
C
write_file main.c <<'C'
#include <stdio.h>
extern __thread int lib_counter;
int lib_bump(int);
int* lib_counter_address(void);
void lib_say(const char*);
__thread int own = 3;
int main(void)
{
  lib_say("hi");
  printf("bump %d\n", lib_bump(5));
  lib_counter += 1;
  own += lib_counter;
  printf("counter %d own %d same %d\n", lib_counter, own, &lib_counter == lib_counter_address());
  return 0;
}
C

compile_for $T lib.o lib.c -fintegrated-as -O1 -fPIC
compile_for $T main-pie.o main.c -fintegrated-as -O1
compile_for $T main-nopic.o main.c -fintegrated-as -O1 -fno-pic
compile_for $T main-gd.o main.c -fintegrated-as -O1 -fPIC

run_capture link clang --target=$T --ld-path="$QUARN" -shared lib.o -o libtls.so
expect_eq "shared link: $link_err" 0 "$link_status"
run_capture link clang --target=$T --ld-path="$QUARN" -pie main-pie.o -L. -ltls \
  -Wl,-rpath,'$ORIGIN' -o main-pie
expect_eq "PIE link: $link_err" 0 "$link_status"
run_capture link clang --target=$T --ld-path="$QUARN" -no-pie main-nopic.o -L. -ltls \
  -Wl,-rpath,'$ORIGIN' -o main-nopic
expect_eq "position-dependent link: $link_err" 0 "$link_status"

run_capture link clang --target=$T --ld-path="$QUARN" main-gd.o -L. -ltls \
  -Wl,-rpath,'$ORIGIN' -o main-gd
expect_eq "general-dynamic program link: $link_err" 0 "$link_status"

expected="lib says hi
bump 133
counter 16 own 19 same 1"
for m in pie nopic gd; do
  run_capture run qemu-sparc64 -L $SYSROOT ./main-$m
  expect_eq "main-$m status" 0 "$run_status"
  expect_eq "main-$m output" "$expected" "$run_out"
done

# The library keeps its dynamic TLS: a module/offset pair per variable and
# one module pair for the local-dynamic code, and a PLT entry for
# __tls_get_addr.
capture relocs llvm-readelf -r --wide libtls.so
expect_contains "DTPMOD relocations" "R_SPARC_TLS_DTPMOD64" "$relocs"
expect_contains "DTPOFF relocations" "R_SPARC_TLS_DTPOFF64" "$relocs"
expect_contains "PLT entry of __tls_get_addr" "R_SPARC_JMP_SLOT       0000000000000000 __tls_get_addr" "$relocs"
# The executable's general-dynamic accesses became initial-exec: no
# __tls_get_addr call and a TPOFF64 GOT entry.
capture exe_relocs llvm-readelf -r --wide main-gd
expect_contains "initial-exec GOT entry" "R_SPARC_TLS_TPOFF64" "$exe_relocs"
expect_not_contains "no __tls_get_addr call left" "__tls_get_addr" "$exe_relocs"
