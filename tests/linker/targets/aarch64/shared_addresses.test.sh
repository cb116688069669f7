# Addresses of a shared object's functions seen from an AArch64 program:
# position-dependent code that takes a shared function's address and the
# shared objects that return it must agree on one address (the program's
# PLT entry). Programs run under qemu-aarch64 and print what the
# ld.lld-linked programs print.
source "$QUARN_E2E_LIB"
A64=aarch64-linux-gnu
SYSROOT=/usr/$A64
require_dirs "$SYSROOT"
GCC_DIR=$(ls -d /usr/lib/gcc-cross/$A64/* | sort -V | tail -n 1)

write_file lib.c <<'C'
void* foo(void) { return (void*)foo; }
void* bar(void) { return (void*)bar; }
C
write_file pic.c <<'C'
void bar(void);
void* baz(void) { return (void*)bar; }
C
write_file main.c <<'C'
#include <stdio.h>
void* foo(void);
void* bar(void);
void* baz(void);
int main(void)
{
  printf("%d %d %d\n", (void*)foo == foo(), (void*)bar == bar(), (void*)bar == baz());
  return 0;
}
C
compile_for $A64 lib.o lib.c -O1 -fPIC
compile_for $A64 pic.o pic.c -O1 -fPIC
compile_for $A64 main-nopic.o main.c -O1 -fno-PIC
compile_for $A64 main-pie.o main.c -O1

# Each linker makes its own library, under one name for the programs.
mkdir -p lld quarn
clang --target=$A64 -fuse-ld=lld -shared lib.o -o lld/libq.so || fail "ld.lld link of libq.so"
run_capture so clang --target=$A64 --ld-path="$QUARN" -shared lib.o -o quarn/libq.so
expect_eq "shared object link ($so_err)" 0 "$so_status"

run_in() {
  local dir=$1 prog=$2
  (cd "$dir" && qemu-aarch64 -L "$SYSROOT" -E LD_LIBRARY_PATH=. "./$prog")
}

# name expected-output link-arguments...
check_program() {
  local name=$1 expected=$2
  shift 2
  clang --target=$A64 -fuse-ld=lld "$@" -Llld -lq -o "lld/$name" || fail "ld.lld link of $name"
  capture lld_out run_in lld "$name"
  expect_eq "$name: ld.lld-linked output" "$expected" "$lld_out"
  run_capture link clang --target=$A64 --ld-path="$QUARN" "$@" -Lquarn -lq -o "quarn/$name"
  expect_eq "$name: link status ($link_err)" 0 "$link_status"
  capture out run_in quarn "$name"
  expect_eq "$name: output" "$expected" "$out"
}

check_program equal-nopie "1 1 1" -no-pie main-nopic.o pic.o
check_program equal-pie "1 1 1" main-pie.o pic.o

# Linked directly, the position-dependent program gives the shared
# functions' dynamic symbols the PLT entries as their values.
run_capture direct "$QUARN" --dynamic-linker /lib/ld-linux-aarch64.so.1 -o quarn/direct \
  "$SYSROOT/lib/crt1.o" "$SYSROOT/lib/crti.o" "$GCC_DIR/crtbegin.o" main-nopic.o pic.o \
  -Lquarn -lq -L"$SYSROOT/lib" -lc "$GCC_DIR/crtend.o" "$SYSROOT/lib/crtn.o"
expect_eq "direct link status ($direct_err)" 0 "$direct_status"
capture out run_in quarn direct
expect_eq "direct link output" "1 1 1" "$out"
capture dynsyms llvm-readelf --dyn-syms quarn/direct
capture plt llvm-readelf -S --wide quarn/direct
plt_start=$(awk '{ sub(/^ *\[ *[0-9]+\] */, "") } $1 == ".plt" { print $3 }' <<< "$plt")
[ -n "$plt_start" ] || fail "no .plt in the direct link"
for fn in foo bar; do
  value=$(awk -v fn=$fn '$8 == fn { print $2 }' <<< "$dynsyms")
  [ -n "$value" ] && [ $((16#$value)) -gt $((16#$plt_start)) ] \
    || fail "$fn: dynamic symbol value [$value] is not a PLT entry past $plt_start"
done
