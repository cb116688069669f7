# Valid inputs that must link and run: symbols taken from a file with
# --just-symbols or -R (an executable or an object) resolve to that file's
# addresses on x86-64, ARM and AArch64, as with ld.lld; PowerPC shared
# objects and PIEs whose IFUNCs need no PLT entry (the library only calls
# its own hidden IFUNC, or only stores an IFUNC's address in data) link
# and run under qemu, as with ld.lld.
source "$QUARN_E2E_LIB"
require_tools qemu-arm qemu-aarch64 qemu-ppc64le qemu-ppc

# The file whose symbols are borrowed: two definitions away from the start
# of their sections, so that a value taken as 0 would show.
write_file base.c <<'C'
int padding = 1;
int base_value = 42;
int first(void) { return 1; }
int base_func(void) { return 7; }
C
write_file user.c <<'C'
#include <stdio.h>
extern int base_value;
int base_func(void);
int main(void)
{
  printf("%lx %lx\n", (unsigned long)&base_value, (unsigned long)&base_func);
  return 0;
}
C

# run_for TRIPLE PROGRAM: runs PROGRAM of TRIPLE, natively or under qemu.
run_for() {
  case $1 in
    x86_64-*) "./$2" ;;
    arm-*) qemu-arm -L /usr/arm-linux-gnueabihf "./$2" ;;
    aarch64-*) qemu-aarch64 -L /usr/aarch64-linux-gnu "./$2" ;;
    powerpc64le-*) qemu-ppc64le -L /usr/powerpc64le-linux-gnu -E LD_LIBRARY_PATH=. "./$2" ;;
    powerpc-*) qemu-ppc -L /usr/powerpc-linux-gnu -E LD_LIBRARY_PATH=. "./$2" ;;
  esac
}

# The address of SYMBOL in FILE, as the program prints it.
address_of() {
  llvm-nm "$1" | awk -v s="$2" '$3 == s { sub(/^0+/, "", $1); print ($1 == "" ? "0" : $1) }'
}

for triple in x86_64-linux-gnu arm-linux-gnueabihf aarch64-linux-gnu; do
  arch=${triple%%-*}
  # The borrowing program is position-dependent: the borrowed addresses
  # are absolute.
  compile_for "$triple" "base-$arch.o" base.c -fno-pie -O1
  compile_for "$triple" "user-$arch.o" user.c -fno-pie -O1
  capture ignored "$QUARN" -e first -o "base-$arch" "base-$arch.o"
  for source in "base-$arch" "base-$arch.o"; do
    expected="$(address_of "$source" base_value) $(address_of "$source" base_func)"
    # ld.lld takes --just-symbols (its -R names a run-time directory).
    capture ignored clang --target="$triple" -fuse-ld=lld -no-pie -o "user-$arch.lld" \
      "user-$arch.o" "-Wl,--just-symbols=$source"
    capture reference run_for "$triple" "user-$arch.lld"
    for option in "-Wl,--just-symbols=$source" "-Wl,-R,$source"; do
      what="$arch $option"
      run_capture link clang --target="$triple" --ld-path="$QUARN" -no-pie -o "user-$arch" \
        "user-$arch.o" "$option"
      expect_eq "$what: link: $link_err" 0 "$link_status"
      capture actual run_for "$triple" "user-$arch"
      expect_eq "$what: addresses" "$expected" "$actual"
      expect_eq "$what: as with ld.lld" "$reference" "$actual"
    done
  done
done

write_file own-ifunc.c <<'C'
static int impl_a(void) { return 40; }
static int (*resolve_a(void))(void) { return impl_a; }
__attribute__((visibility("hidden"))) int pick_a(void) __attribute__((ifunc("resolve_a")));
int lib_value(void) { return pick_a() + 2; }
C
write_file stored-ifunc.c <<'C'
static int impl_b(void) { return 41; }
static int (*resolve_b(void))(void) { return impl_b; }
int pick_b(void) __attribute__((ifunc("resolve_b")));
int (*pick_pointer)(void) = pick_b;
int lib_value2(void) { return pick_pointer() + 1; }
C
write_file ifunc-main.c <<'C'
#include <stdio.h>
int lib_value(void);
int lib_value2(void);
int main(void)
{
  printf("%d %d\n", lib_value(), lib_value2());
  return 0;
}
C
for triple in powerpc64le-linux-gnu powerpc-linux-gnu; do
  flags=()
  [ "$triple" = powerpc-linux-gnu ] && flags=(-msecure-plt)
  for lib in own-ifunc stored-ifunc; do
    compile_for "$triple" "$lib-$triple.o" "$lib.c" -fPIC -O1 "${flags[@]}"
    capture ignored "$QUARN" -shared -o "lib$lib-$triple.so" "$lib-$triple.o"
  done
  compile_for "$triple" "main-$triple.o" ifunc-main.c -O1 "${flags[@]}"
  # The compiler driver cannot link 32-bit programs here: those libraries,
  # and a PIE made of the same objects, only have to link.
  if [ "$triple" = powerpc-linux-gnu ]; then
    capture ignored "$QUARN" -pie -e lib_value -o "pie-$triple" "own-ifunc-$triple.o" \
      "stored-ifunc-$triple.o"
    continue
  fi
  # The program itself is linked by ld.lld: the libraries are under test.
  capture ignored clang --target="$triple" -fuse-ld=lld -o "shared-$triple" \
    "main-$triple.o" "libown-ifunc-$triple.so" "libstored-ifunc-$triple.so"
  capture actual run_for "$triple" "shared-$triple"
  expect_eq "$triple shared objects" "42 42" "$actual"
done

# A PIE that holds the IFUNCs itself, linked through the compiler driver.
triple=powerpc64le-linux-gnu
for linker in quarn lld; do
  ld=(--ld-path="$QUARN")
  [ "$linker" = lld ] && ld=(-fuse-ld=lld)
  capture ignored clang --target="$triple" "${ld[@]}" -pie -o "pie-$linker" \
    "main-$triple.o" "own-ifunc-$triple.o" "stored-ifunc-$triple.o"
done
capture actual run_for "$triple" pie-quarn
expect_eq "$triple PIE" "42 42" "$actual"
capture reference run_for "$triple" pie-lld
expect_eq "$triple PIE: as with ld.lld" "$reference" "$actual"
