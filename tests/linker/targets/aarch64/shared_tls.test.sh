# A shared object of our own whose TLS is reached through TLS descriptors
# (DT_TLSDESC_PLT and DT_TLSDESC_GOT present, the trampoline after the PLT
# entries), loaded by an executable that reaches the library's TLS through
# initial-exec and general-dynamic code; all linked by quarn and run under
# qemu-aarch64, printing what the ld.lld-linked pair prints.
source "$QUARN_E2E_LIB"

A64=aarch64-linux-gnu
SYSROOT=/usr/$A64

write_file lib.c <<'C'
#include <stdio.h>
__thread int lib_counter = 10;
static __thread int lib_hidden = 100;
__thread char lib_buffer[64];
int lib_bump(int by)
{
  lib_counter += by;
  lib_hidden += 2 * by;
  lib_buffer[by & 63] = (char)by;
  return lib_counter + lib_hidden + lib_buffer[by & 63];
}
int* lib_counter_address(void) { return &lib_counter; }
C
write_file main.c <<'C'
#include <stdio.h>
extern __thread int lib_counter;
int lib_bump(int);
int* lib_counter_address(void);
__thread int own = 3;
int main(void)
{
  printf("bump %d\n", lib_bump(5));
  lib_counter += 1;
  own += lib_counter;
  printf("counter %d own %d same %d\n", lib_counter, own, &lib_counter == lib_counter_address());
  return 0;
}
C

compile_for $A64 lib.o lib.c -O1 -fPIC
compile_for $A64 main-ie.o main.c -O1
compile_for $A64 main-desc.o main.c -O1 -fPIC

for linker in lld quarn; do
  if [ $linker = lld ]; then
    ldflag=(-fuse-ld=lld)
  else
    ldflag=(--ld-path="$QUARN")
  fi
  mkdir -p $linker
  run_capture link clang --target=$A64 "${ldflag[@]}" -shared lib.o -o $linker/libtls.so
  expect_eq "$linker: shared link" 0 "$link_status"
  for m in ie desc; do
    run_capture link clang --target=$A64 "${ldflag[@]}" main-$m.o -L$linker -ltls \
      -Wl,-rpath,'$ORIGIN' -o $linker/main-$m
    expect_eq "$linker: main-$m link" 0 "$link_status"
  done
done

for m in ie desc; do
  capture expected qemu-aarch64 -L "$SYSROOT" lld/main-$m
  capture actual qemu-aarch64 -L "$SYSROOT" quarn/main-$m
  expect_eq "main-$m output" "$expected" "$actual"
done

# The library's descriptors are resolved lazily through the trampoline.
capture dyn llvm-readelf -d quarn/libtls.so
expect_contains "DT_TLSDESC_PLT" "TLSDESC_PLT" "$dyn"
expect_contains "DT_TLSDESC_GOT" "TLSDESC_GOT" "$dyn"
capture relocs llvm-readelf -r quarn/libtls.so
expect_contains "TLSDESC relocation" "R_AARCH64_TLSDESC" "$relocs"
plt_addr=$(llvm-readelf -S --wide quarn/libtls.so | awk '$2 == ".plt" { print $4 }')
plt_size=$(llvm-readelf -S --wide quarn/libtls.so | awk '$2 == ".plt" { print $6 }')
tlsdesc_plt=$(awk '/TLSDESC_PLT/ { print $3 }' <<< "$dyn")
expect_eq "trampoline at the end of .plt" $((16#$plt_addr + 16#$plt_size - 32)) $((tlsdesc_plt))
# The executable's descriptor accesses to its own variable became
# local-exec, so it has no descriptor tags.
capture exe_dyn llvm-readelf -d quarn/main-desc
expect_not_contains "executable without trampoline" "TLSDESC_PLT" "$exe_dyn"
