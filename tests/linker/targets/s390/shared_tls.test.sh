# A 64-bit S/390 shared object of our own with thread-local data reached
# through general- and local-dynamic code and calls through its PLT,
# loaded by executables whose TLS code is initial-exec already (PIE and
# position-dependent code) or general-dynamic code that moves to
# initial-exec (the library's variable) and local-exec (its own); all
# linked by quarn and run under qemu-s390x.
source "$QUARN_E2E_LIB"
require_tools qemu-s390x
require_dirs /usr/s390x-linux-gnu

T=s390x-linux-gnu
SYSROOT=/usr/$T
require_files $SYSROOT/lib/libc.so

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

compile_for $T lib.o lib.c -O1 -fPIC
compile_for $T main-pie.o main.c -O1
compile_for $T main-nopic.o main.c -O1 -fno-pic
compile_for $T main-gd.o main.c -O1 -fPIC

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
  run_capture run qemu-s390x -L $SYSROOT ./main-$m
  expect_eq "main-$m status" 0 "$run_status"
  expect_eq "main-$m output" "$expected" "$run_out"
done

# The library keeps its dynamic TLS: a module/offset pair per variable,
# one symbol-less module pair for the local-dynamic code, and a PLT entry
# for __tls_get_offset.
capture relocs llvm-readelf -r --wide libtls.so
expect_contains "DTPOFF relocations" "R_390_TLS_DTPOFF       0000000000000000 lib_counter" "$relocs"
expect_eq "module pairs" 3 "$(grep -c R_390_TLS_DTPMOD <<< "$relocs")"
expect_contains "PLT entry of __tls_get_offset" "R_390_JMP_SLOT         0000000000000000 __tls_get_offset" "$relocs"

# The general-dynamic executable's calls of __tls_get_offset are gone:
# its own variable is local-exec (the call a no-op), the library's
# initial-exec through a TPOFF GOT entry loaded where the call was.
capture gd_relocs llvm-readelf -r --wide main-gd
expect_contains "initial-exec GOT entry" "R_390_TLS_TPOFF        0000000000000000 lib_counter" "$gd_relocs"
capture gd_code llvm-objdump -d --no-show-raw-insn main-gd
expect_contains "call became a GOT load" "lg	%r2, 0(%r2,%r12)" "$gd_code"
expect_contains "call became a no-op" "brcl	0," "$gd_code"
