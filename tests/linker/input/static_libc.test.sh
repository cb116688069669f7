# A static program against the real armhf C library runs: start-up code,
# stdio, malloc, thread-local storage set up without a dynamic loader, and
# string functions that the C library picks at start-up through IFUNC
# relocations (strlen, memcpy). Linked once by hand and once through the
# compiler driver.
source "$QUARN_E2E_LIB"

[ -f "$ARM_SYSROOT/lib/libc.a" ] || fail "no $ARM_SYSROOT/lib/libc.a"
[ -n "$ARM_GCC_DIR" ] || fail "no armhf gcc directory"

write_file prog.c <<'C'
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static __thread int counter = 5;
__thread char tls_name[16];

/* Not inlined, so the calls go through the library's chosen versions. */
__attribute__((noinline)) static size_t measure(const char* s) { return strlen(s); }
__attribute__((noinline)) static void copy(char* to, const char* from, size_t n)
{
  memcpy(to, from, n);
}

int main(int argc, char** argv)
{
  (void)argv;
  char* buf = malloc(64);
  if (buf == NULL)
    return 2;
  const char* text = "static glibc";
  copy(buf, text, measure(text) + 1);
  copy(tls_name, "tls", 4);
  counter += argc;
  printf("%s %zu %d %s\n", buf, measure(buf), counter, tls_name);
  free(buf);
  return 0;
}
C
compile_arm prog.o prog.c -march=armv7-a

lib=$ARM_SYSROOT/lib
run_capture link "$QUARN" -static -o prog "$lib/crt1.o" "$lib/crti.o" "$ARM_GCC_DIR/crtbeginT.o" \
  prog.o --start-group "$ARM_GCC_DIR/libgcc.a" "$ARM_GCC_DIR/libgcc_eh.a" "$lib/libc.a" \
  --end-group "$ARM_GCC_DIR/crtend.o" "$lib/crtn.o"
expect_eq "link status ($link_err)" 0 "$link_status"
capture headers llvm-readelf -h -l prog
expect_contains "executable" "EXEC (Executable file)" "$headers"
expect_contains "thread-local segment" "TLS" "$headers"
expect_not_contains "no interpreter" "INTERP" "$headers"
expect_not_contains "no dynamic section" "DYNAMIC" "$headers"
# The IFUNC relocations of a static program are applied by its start-up code
# from the range the linker marks with these symbols.
symbols=$(llvm-readelf -s prog)
expect_contains "IRELATIVE range start" "__rel_iplt_start" "$symbols"
expect_contains "IRELATIVE range end" "__rel_iplt_end" "$symbols"

run_capture run run_arm ./prog
expect_eq "exit status ($run_err)" 0 "$run_status"
expect_eq "output" "static glibc 12 6 tls" "$run_out"
run_capture run run_arm ./prog extra
expect_eq "output with an argument" "static glibc 12 7 tls" "$run_out"

run_capture driver clang --target=$ARM_TRIPLE -march=armv7-a -mfloat-abi=hard -static \
  --ld-path="$QUARN" prog.o -o prog-driver
expect_eq "driver link status ($driver_err)" 0 "$driver_status"
run_capture run run_arm ./prog-driver
expect_eq "driver exit status ($run_err)" 0 "$run_status"
expect_eq "driver output" "static glibc 12 6 tls" "$run_out"
