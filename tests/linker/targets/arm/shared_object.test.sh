# A shared object of our own (-shared, -fPIC objects) used by a program that
# writes one of its variables (a copy relocation) and calls its function
# through the PLT.
source "$QUARN_E2E_LIB"

write_file foo.c <<'C'
int counter = 5;
int foo(int x) { return x + counter; }
C
write_file main.c <<'C'
#include <stdio.h>
int foo(int);
extern int counter;
int main(void) { counter = 37; printf("%d\n", foo(5)); return 0; }
C
compile_arm foo.o foo.c -march=armv7-a -fPIC
run_capture so "$QUARN" -shared -soname libfoo.so -o libfoo.so foo.o
expect_eq "shared object status" 0 "$so_status"
expect_contains "soname" "Library soname: [libfoo.so]" "$(llvm-readelf -d libfoo.so)"
expect_contains "exported function" " foo" "$(llvm-readelf --dyn-syms libfoo.so)"

L=$ARM_SYSROOT/lib
compile_arm main.o main.c -march=armv7-a -fno-pic
run_capture link "$QUARN" -o prog --dynamic-linker /lib/ld-linux-armhf.so.3 "$L/crt1.o" "$L/crti.o" \
  "$ARM_GCC_DIR/crtbegin.o" main.o libfoo.so "$L/libc.so.6" "$L/libc_nonshared.a" \
  "$L/ld-linux-armhf.so.3" "$ARM_GCC_DIR/libgcc.a" "$ARM_GCC_DIR/crtend.o" "$L/crtn.o"
expect_eq "program link status" 0 "$link_status"
expect_contains "needs libfoo" "Shared library: [libfoo.so]" "$(llvm-readelf -d prog)"
run_capture run qemu-arm -L "$ARM_SYSROOT" -E LD_LIBRARY_PATH=. ./prog
expect_eq "exit status" 0 "$run_status"
expect_eq "output" "42" "$run_out"
