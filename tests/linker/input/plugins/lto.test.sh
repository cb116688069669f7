# Link-time optimisation through the compiler driver: clang -flto hands
# quarn its own plugin, which claims the bitcode inputs and reads them back
# while every symbol is known. A plain program, bitcode members of an
# archive, and a shared object built from bitcode, for x86-64 (run here)
# and 32-bit ARM (run under qemu-arm); each prints what the same inputs
# linked by ld.lld print.
source "$QUARN_E2E_LIB"

# The plugin the driver hands the linker comes with the compiler's
# link-time optimiser, which may be missing.
write_file probe.c <<'C'
int main(void) { return 0; }
C
run_capture driver clang -flto --ld-path="$QUARN" probe.c -###
expect_eq "clang -flto -### status" 0 "$driver_status"
compiler_plugin=$(sed -n 's/.*"-plugin" "\([^"]*\)".*/\1/p' <<< "$driver_err")
[ -n "$compiler_plugin" ] || fail "clang -flto names no -plugin: $driver_err"
[ -f "$compiler_plugin" ] || e2e_skip "$compiler_plugin is not installed"

write_file main.c <<'C'
#include <stdio.h>
int twice(int);
int from_archive(int);
int from_shared(int);
static int unused_in_the_end(int x) { return x - 1; }
int main(int argc, char** argv)
{
  (void)argv;
  printf("twice %d archive %d shared %d\n", twice(argc + 20), from_archive(argc),
         from_shared(argc) + unused_in_the_end(1));
  return 0;
}
C
write_file twice.c <<'C'
int twice(int x) { return 2 * x; }
C
write_file member1.c <<'C'
int helper_in_archive(int);
int from_archive(int x) { return helper_in_archive(x) + 100; }
C
write_file member2.c <<'C'
int helper_in_archive(int x) { return x * 7; }
C
write_file unused_member.c <<'C'
int never_called(void) { return 1; }
C
write_file shared.c <<'C'
static int base = 1000;
int from_shared(int x) { return base + x; }
C

# triple runner: the targets checked.
targets=(
  "x86_64-linux-gnu native"
  "arm-linux-gnueabihf qemu-arm"
)

# run_in DIR RUNNER PROGRAM ARGS...: runs PROGRAM in DIR, where its
# libshared.so is.
run_in() {
  local dir=$1 runner=$2 prog=$3
  shift 3
  if [ "$runner" = native ]; then
    (cd "$dir" && LD_LIBRARY_PATH=. "../$prog" "$@")
  else
    (cd "$dir" && qemu-arm -L "$ARM_SYSROOT" -E LD_LIBRARY_PATH=. "../$prog" "$@")
  fi
}

for row in "${targets[@]}"; do
  read -r triple runner <<< "$row"
  cc=(clang --target="$triple" -flto -O2)
  for src in main twice member1 member2 unused_member; do
    "${cc[@]}" -c "$src.c" -o "$triple-$src.o" || fail "cannot compile $src.c to bitcode"
  done
  "${cc[@]}" -fPIC -c shared.c -o "$triple-shared.o" || fail "cannot compile shared.c to bitcode"
  llvm-ar rcs "$triple-lib.a" "$triple-member1.o" "$triple-member2.o" "$triple-unused_member.o"

  for linker in quarn lld; do
    if [ $linker = quarn ]; then
      ld=(--ld-path="$QUARN")
    else
      ld=(-fuse-ld=lld)
    fi
    # Each linker's shared object under the one name the programs need.
    dir=$triple-$linker
    mkdir -p "$dir"
    run_capture so "${cc[@]}" "${ld[@]}" -shared "$triple-shared.o" -o "$dir/libshared.so"
    expect_eq "$dir: shared object from bitcode ($so_err)" 0 "$so_status"
    run_capture link "${cc[@]}" "${ld[@]}" "$triple-main.o" "$triple-twice.o" "$triple-lib.a" \
      -L"$dir" -lshared -o "prog-$dir"
    expect_eq "$dir: program with an archive and a shared object ($link_err)" 0 "$link_status"
    run_capture plain "${cc[@]}" "${ld[@]}" "$triple-twice.o" "$triple-member1.o" \
      "$triple-member2.o" "$triple-main.o" "$triple-shared.o" -o "plain-$dir"
    expect_eq "$dir: plain program ($plain_err)" 0 "$plain_status"
  done

  for prog in prog plain; do
    capture expected run_in "$triple-lld" "$runner" "$prog-$triple-lld" a
    expect_eq "$triple: $prog as linked by ld.lld" "twice 44 archive 114 shared 1002" "$expected"
    capture actual run_in "$triple-quarn" "$runner" "$prog-$triple-quarn" a
    expect_eq "$triple: $prog" "$expected" "$actual"
  done
  # The archive's unused member stays out; the shared object is needed.
  capture syms llvm-nm "prog-$triple-quarn"
  expect_not_contains "$triple: unused member" "never_called" "$syms"
  capture dyn llvm-readelf -d "prog-$triple-quarn"
  expect_contains "$triple: library needed" "Shared library: [libshared.so]" "$dyn"
done
