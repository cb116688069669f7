# A C program linked against the Debian armhf C library: printf through the
# PLT, stdout from libc (a copy relocation), function pointers; the output
# declares hard-float EABI 5 and carries merged build attributes.
source "$QUARN_E2E_LIB"

write_file main.c <<'C'
#include <stdio.h>
#include <string.h>

static int add(int a, int b) { return a + b; }
static int mul(int a, int b) { return a * b; }
int (*const ops[])(int, int) = { add, mul };

int main(int argc, char **argv)
{
  (void)argv;
  fprintf(stdout, "sum %d product %d\n", ops[0](40, 2), ops[1](6, 7));
  printf("%s has %zu letters\n", "quarn", strlen("quarn"));
  return argc + 2;
}
C
compile_arm main.o main.c -march=armv7-a -fno-pic

L=$ARM_SYSROOT/lib
link_args=(--dynamic-linker /lib/ld-linux-armhf.so.3 "$L/crt1.o" "$L/crti.o" "$ARM_GCC_DIR/crtbegin.o"
           main.o "$L/libc.so.6" "$L/libc_nonshared.a" "$L/ld-linux-armhf.so.3"
           "$ARM_GCC_DIR/libgcc.a" "$ARM_GCC_DIR/crtend.o" "$L/crtn.o")
run_capture link "$QUARN" -o prog "${link_args[@]}"
expect_eq "link status" 0 "$link_status"
expect_eq "link messages" "" "$link_err"

run_capture run run_arm ./prog
expect_eq "exit status" 3 "$run_status"
expect_eq "output" "sum 42 product 42
quarn has 5 letters" "$run_out"

headers=$(llvm-readelf -h -l -d -r -S prog)
expect_contains "e_flags" "0x5000400" "$headers"
expect_contains "interpreter" "[Requesting program interpreter: /lib/ld-linux-armhf.so.3]" "$headers"
expect_contains "PLT relocations" "R_ARM_JUMP_SLOT" "$headers"
expect_contains "copy relocation of stdout" "R_ARM_COPY" "$headers"
expect_contains "attributes section" ".ARM.attributes" "$headers"
expect_contains "EXIDX segment" "EXIDX" "$headers"
for tag in PLTGOT JMPREL PLTRELSZ DEBUG NEEDED; do
  expect_contains "dynamic tag $tag" "($tag)" "$headers"
done

# Immediate binding, relro, both hash tables, the unwind header and a
# build-id: the program still runs.
run_capture link2 "$QUARN" -o prog2 -z now -z relro --hash-style=both --eh-frame-hdr --build-id \
  "${link_args[@]}"
expect_eq "second link status" 0 "$link2_status"
run_capture run2 run_arm ./prog2
expect_eq "second exit status" 3 "$run2_status"
expect_eq "second output" "$run_out" "$run2_out"
headers=$(llvm-readelf -d -S -l -n prog2)
expect_contains "BIND_NOW" "NOW" "$headers"
expect_contains "relro segment" "GNU_RELRO" "$headers"
expect_contains "both hash tables" ".gnu.hash" "$headers"
expect_contains "build-id" "Build ID" "$headers"
