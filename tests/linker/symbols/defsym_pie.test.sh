# --defsym in position-independent programs on every target that loads
# them: an alias of a function (baz=print), taken through the GOT and kept
# in a data word, must move with the load address, and a plain number
# (foo=0x10), read through the GOT and a data word, must not. Each program
# is linked through the compiler driver and by quarn directly (the driver's
# own link command), as a PIE from -fPIE code and as a fixed-address
# program from -fno-pic code, and run; where ld.lld links the target, its
# program prints the same.
source "$QUARN_E2E_LIB"

# "name triple runner sysroot lld", runner "-" for a native program, lld
# "no" where ld.lld cannot link the target.
TARGETS=("x86-64 x86_64-linux-gnu - / yes"
         "i386 i386-linux-gnu qemu-i386 / yes"
         "arm arm-linux-gnueabihf qemu-arm /usr/arm-linux-gnueabihf yes"
         "aarch64 aarch64-linux-gnu qemu-aarch64 /usr/aarch64-linux-gnu yes"
         "ppc64le powerpc64le-linux-gnu qemu-ppc64le /usr/powerpc64le-linux-gnu yes"
         "mipsel mipsel-linux-gnu qemu-mipsel /usr/mipsel-linux-gnu yes"
         "mips64el mips64el-linux-gnuabi64 qemu-mips64el /usr/mips64el-linux-gnuabi64 yes"
         "sparc64 sparc64-linux-gnu qemu-sparc64 /usr/sparc64-linux-gnu no"
         "s390x s390x-linux-gnu qemu-s390x /usr/s390x-linux-gnu no")

write_file alias.c <<'C'
#include <stdio.h>
void print(void) { puts("print"); }
void baz(void);
void (*volatile stored)(void) = baz;
int main(void)
{
  void (*volatile taken)(void) = baz;
  taken();
  stored();
  return 0;
}
C
write_file absolute.c <<'C'
#include <stdio.h>
extern char foo[];
char *volatile stored = foo;
int main(void)
{
  printf("%lx %lx\n", (unsigned long)foo, (unsigned long)stored);
  return 0;
}
C

# run_program RUNNER SYSROOT PROG: PROG's output, which must end well.
run_program() {
  local runner=$1 sysroot=$2 prog=$3
  if [ "$runner" = - ]; then
    run_capture run "./$prog"
  else
    run_capture run "$runner" -L "$sysroot" "./$prog"
  fi
  expect_eq "$prog: status ($run_err)" 0 "$run_status"
}

# link_directly TRIPLE OUT ARGS...: quarn run by the test with the link
# command the driver would give it for ARGS.
link_directly() {
  local triple=$1 out=$2 line
  shift 2
  line=$(clang --target="$triple" --ld-path="$QUARN" "$@" -o "$out" -### 2>&1 | tail -n 1)
  local -a words
  eval "words=($line)"
  expect_eq "$out: the driver's link command runs quarn" "$QUARN" "${words[0]}"
  run_capture link "${words[@]}"
  expect_eq "$out: direct link ($link_err)" 0 "$link_status"
}

for target in "${TARGETS[@]}"; do
  read -r name triple runner sysroot lld <<< "$target"
  [ "$runner" = - ] || require_tools "$runner"
  require_dirs "$sysroot"
  for prog in alias absolute; do
    compile_for "$triple" "$name-$prog-pie.o" "$prog.c" -fintegrated-as -O1 -fPIE
    compile_for "$triple" "$name-$prog-nopic.o" "$prog.c" -fintegrated-as -O1 -fno-pic
  done

  for prog in alias absolute; do
    if [ $prog = alias ]; then
      defsym=baz=print expected=$'print\nprint'
    else
      defsym=foo=0x10 expected="10 10"
    fi
    # The loader of a MIPS PIE adds the load address to every entry of
    # the GOT's local part, so a plain number read through the GOT moves
    # there (with ld.lld too).
    [ $prog = absolute ] && [[ $name == mips* ]] && continue
    run_capture link clang --target="$triple" --ld-path="$QUARN" -pie "$name-$prog-pie.o" \
      -Wl,--defsym=$defsym -o "$name-$prog-pie"
    expect_eq "$name $prog PIE link ($link_err)" 0 "$link_status"
    link_directly "$triple" "$name-$prog-direct" -pie "$name-$prog-pie.o" -Wl,--defsym=$defsym
    run_capture link clang --target="$triple" --ld-path="$QUARN" -no-pie "$name-$prog-nopic.o" \
      -Wl,--defsym=$defsym -o "$name-$prog-nopie"
    expect_eq "$name $prog fixed-address link ($link_err)" 0 "$link_status"
    outs="pie direct nopie"
    # qemu-s390x doubles the halfword count of a larl in 32 bits: the
    # fixed-address program's larl from its code near 2 GiB down to 0x10
    # comes out 4 GiB high there.
    [ $prog = absolute ] && [ $name = s390x ] && outs="pie direct"
    for out in $outs; do
      run_program "$runner" "$sysroot" "$name-$prog-$out"
      expect_eq "$name $prog $out output" "$expected" "$run_out"
    done
    if [ "$lld" = yes ] && [ $prog = alias ]; then
      run_capture link clang --target="$triple" -fuse-ld=lld -pie "$name-$prog-pie.o" \
        -Wl,--defsym=$defsym -o "$name-$prog-lld"
      expect_eq "$name $prog ld.lld link ($link_err)" 0 "$link_status"
      run_program "$runner" "$sysroot" "$name-$prog-lld"
      expect_eq "$name $prog: as linked by ld.lld" "$run_out" "$expected"
    fi
  done

  # The alias lies in .text beside print; the plain number stays absolute.
  capture syms llvm-nm "$name-alias-pie"
  expect_eq "$name: baz at print's address" \
    "$(awk '$3 == "print" { print $1 }' <<< "$syms")" "$(awk '$3 == "baz" { print $1 }' <<< "$syms")"
  expect_contains "$name: baz in the code" " T baz" "$syms"
  if [[ $name != mips* ]]; then
    capture syms llvm-nm "$name-absolute-pie"
    expect_contains "$name: foo absolute" "0000010 A foo" "$syms"
  fi
done
