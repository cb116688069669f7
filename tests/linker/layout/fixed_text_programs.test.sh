# Dynamic programs and PIEs whose code starts at a fixed address, from
# -Ttext (on and off a page boundary) or from a SECTIONS script that places
# .text just past a page boundary, for three targets: each links through
# the compiler driver (and one directly), runs under qemu (x86-64 natively)
# and prints what the ld.lld-linked program prints. The dynamic loader needs
# the headers loaded (PT_PHDR) and the file header at the start of a
# page-aligned segment.
source "$QUARN_E2E_LIB"
require_tools clang ld.lld llvm-readelf qemu-aarch64 qemu-arm
require_dirs /usr/aarch64-linux-gnu/lib /usr/arm-linux-gnueabihf/lib

write_file prog.c <<'C'
#include <stdio.h>
#include <string.h>

static const char* names[] = { "zero", "one", "two" };
static int twice(int x) { return 2 * x; }
int (*volatile op)(int) = twice;
__thread int counter = 40;

int main(int argc, char** argv)
{
  counter += argc;
  printf("%s %d %d %zu\n", names[argc], op(21), counter, strlen(argv[1]));
  return 0;
}
C
write_file text-past-page.ld <<'LDS'
SECTIONS
{
  . = 0x10080;
  .text : { *(.text*) }
  . = ALIGN(0x10000);
  .data : { *(.data*) }
}
LDS

# run TRIPLE EXE: runs EXE of TRIPLE with its cross C library.
run() {
  case $1 in
    x86_64-*) "./$2" abc ;;
    *) "qemu-${1%%-*}" -L "/usr/$1" "./$2" abc ;;
  esac
}

for triple in aarch64-linux-gnu arm-linux-gnueabihf x86_64-linux-gnu; do
  for pie in pie no-pie; do
    flag=-fPIE
    [ $pie = no-pie ] && flag=-fno-PIE
    compile_for $triple $triple-$pie.o prog.c -O1 $flag
    # The reference is ld.lld's program at its usual addresses (not all of
    # its fixed-address forms run).
    clang --target=$triple -$pie -fuse-ld=lld $triple-$pie.o \
      -o $triple-$pie.lld || fail "ld.lld link of $triple-$pie"
    capture expected run $triple $triple-$pie.lld
    for form in -Ttext=0x10000 -Ttext=0x10080 -Ttext=0x20001000 -T,text-past-page.ld; do
      name=$triple-$pie$form
      # The script leaves no room for the headers of a no-PIE program but
      # the page at address 0, which cannot be mapped.
      if [ "$form" = -T,text-past-page.ld ] && [ $pie = no-pie ]; then
        continue
      fi
      run_capture link clang --target=$triple -$pie --ld-path="$QUARN" -Wl,$form \
        $triple-$pie.o -o "$name.quarn"
      expect_eq "$name: link status" 0 "$link_status"
      expect_eq "$name: link messages" "" "$link_err"
      capture actual run $triple "$name.quarn"
      expect_eq "$name: output" "$expected" "$actual"
      capture headers llvm-readelf -l "$name.quarn"
      expect_contains "$name: headers loaded" "PHDR" "$headers"
    done
  done
done

# Linked directly: a PIE with code off a page boundary.
triple=aarch64-linux-gnu
gcc_dir=$(ls -d /usr/lib/gcc-cross/$triple/* | sort -V | tail -n 1)
run_capture direct "$QUARN" -pie -Ttext=0x10080 --dynamic-linker /lib/ld-linux-aarch64.so.1 \
  -o direct.quarn /usr/$triple/lib/Scrt1.o /usr/$triple/lib/crti.o "$gcc_dir/crtbeginS.o" \
  $triple-pie.o -L/usr/$triple/lib -lc "$gcc_dir/crtendS.o" /usr/$triple/lib/crtn.o
expect_eq "direct link status" 0 "$direct_status"
capture direct_out run $triple direct.quarn
capture expected run $triple $triple-pie.lld
expect_eq "direct link output" "$expected" "$direct_out"
