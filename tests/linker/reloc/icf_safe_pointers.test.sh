# --icf=safe on every backend that knows which references take a function's
# address: twins whose addresses sit in data tables, initialised pointers
# or are formed in code keep their own addresses, so a program that compares
# them prints what it prints unfolded; twins that are only called still
# fold. Each program is linked through the compiler driver as a PIE (the
# default) and position-dependent, run, and compared with ld.lld's link
# where ld.lld knows the target.
source "$QUARN_E2E_LIB"

write_file ptrs.c <<'C'
#include <stdio.h>
/* Global twins whose addresses only a writable table holds. */
int g1(int x) { return x * 3 + 7; }
int g2(int x) { return x * 3 + 7; }
/* Static twins, reached through section symbols from the same table. */
static int s1(int x) { return x * 5 + 1; }
static int s2(int x) { return x * 5 + 1; }
/* Twins in a read-only table (relocated data in a PIE). */
int r1(int x) { return x * 17 + 5; }
int r2(int x) { return x * 17 + 5; }
/* Twins whose addresses only code forms. */
int c1(int x) { return x * 11 - 2; }
int c2(int x) { return x * 11 - 2; }
/* Twins that are only called: free to fold. */
int t1(int x) { return x * 13 + 4; }
int t2(int x) { return x * 13 + 4; }

typedef int (*fn)(int);
fn table[] = { g1, g2, s1, s2 };
fn const ro_table[] = { r1, r2 };

__attribute__((noinline)) fn at(fn const* t, int i) { return t[i]; }
__attribute__((noinline)) fn pick(int i) { return i == 1 ? c1 : c2; }

int main(int argc, char** argv)
{
  (void)argv;
  fn volatile a = pick(argc);
  fn volatile b = pick(argc - 1);
  printf("%d %d %d %d\n", at(table, 0) != at(table, 1), at(table, 2) != at(table, 3),
         at(ro_table, 0) != at(ro_table, 1), a != b);
  printf("%d %d %d %d\n", at(table, 1)(1) + at(table, 3)(2), a(1) + b(2), at(ro_table, 1)(3),
         t1(1) + t2(2));
  return 0;
}
C
expected="1 1 1 1
21 29 56 47"

# target sysroot runner peer: the triples checked. The peer is "lld" when
# ld.lld links the target too.
targets=(
  "aarch64-linux-gnu /usr/aarch64-linux-gnu qemu-aarch64 lld"
  "x86_64-linux-gnu / native lld"
  "i386-linux-gnu / qemu-i386 none"
  "arm-linux-gnueabihf /usr/arm-linux-gnueabihf qemu-arm lld"
  "powerpc64le-linux-gnu /usr/powerpc64le-linux-gnu qemu-ppc64le lld"
  "s390x-linux-gnu /usr/s390x-linux-gnu qemu-s390x none"
)

run_for() {
  local runner=$1 sysroot=$2
  shift 2
  if [ "$runner" = native ]; then
    "$@"
  else
    "$runner" -L "$sysroot" "$@"
  fi
}

for row in "${targets[@]}"; do
  read -r triple sysroot runner peer <<< "$row"
  [ "$runner" = native ] || require_tools "$runner"
  require_dirs "$sysroot"
  for form in pie nopie; do
    flags=(-O1 -ffunction-sections -fno-inline)
    link=()
    if [ $form = nopie ]; then
      flags+=(-fno-PIC)
      link=(-no-pie)
    fi
    name=$triple-$form
    compile_for "$triple" "$name.o" ptrs.c "${flags[@]}"
    run_capture link clang --target="$triple" --ld-path="$QUARN" "${link[@]}" "$name.o" \
      -Wl,--icf=safe,--print-icf-sections -o "$name"
    expect_eq "$name: link status ($link_err)" 0 "$link_status"
    expect_contains "$name: called-only twins fold" "ICF folding section '.text.t2'" "$link_err"
    for twin in g1 g2 s1 s2 r1 r2 c1 c2; do
      expect_not_contains "$name: $twin keeps its address" "'.text.$twin'" "$link_err"
    done
    capture out run_for "$runner" "$sysroot" "./$name" a
    expect_eq "$name: output" "$expected" "$out"
    if [ "$peer" = lld ]; then
      clang --target="$triple" -fuse-ld=lld "${link[@]}" "$name.o" -Wl,--icf=safe \
        -o "$name.lld" || fail "ld.lld link of $name"
      capture peer_out run_for "$runner" "$sysroot" "./$name.lld" a
      expect_eq "$name: output as with ld.lld" "$peer_out" "$out"
    fi
  done
done
