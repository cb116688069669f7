# --defsym in position-independent programs on every target that loads
# them: an alias of a function (baz=print), taken through the GOT and kept
# in a data word, must move with the load address, and a plain number
# (foo=0x10), read through the GOT and a data word, must not. Each program
# is linked through the compiler driver and by quarn directly (the driver's
# own link command), as a PIE from -fPIE code and as a fixed-address
# program from -fno-pic code, and run; where ld.lld links the target, its
# program prints the same.
source "$QUARN_E2E_LIB"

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

for target in "${HOSTED_TARGETS[@]}"; do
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
      run_on "$runner" "$sysroot" "$name-$prog-$out"
      expect_eq "$name $prog $out output" "$expected" "$run_out"
    done
    if [ "$lld" = yes ] && [ $prog = alias ]; then
      run_capture link clang --target="$triple" -fuse-ld=lld -pie "$name-$prog-pie.o" \
        -Wl,--defsym=$defsym -o "$name-$prog-lld"
      expect_eq "$name $prog ld.lld link ($link_err)" 0 "$link_status"
      run_on "$runner" "$sysroot" "$name-$prog-lld"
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
