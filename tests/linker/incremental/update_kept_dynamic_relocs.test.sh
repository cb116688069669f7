# An x86-64 program whose unchanged object holds dynamic relocations (data
# words with the address of a shared library's variable and function, an
# initial-exec access to its thread variable) is
# updated in place after another object changes, twice, the second time
# moving the changed function that a word of the unchanged object points
# to: no fallback, the same inode, the kept relocations still in the dynamic
# relocation section, and the program runs with the new behaviour through
# the words that the loader fills.
source "$QUARN_E2E_LIB"

write_file lib.c <<'C'
int lib_value = 5;
__thread int lib_tls = 7;
int lib_fn(int x) { return x + 1000; }
C
write_file keep.c <<'C'
extern int lib_value;
extern int lib_fn(int);
extern int f(int);
extern __thread int lib_tls;
static int own = 40;
/* An initial-exec access to the library's thread variable: applied again
   by every update, through its GOT entry. */
int tls_value(void) { return lib_tls; }
int *value_ptr = &lib_value;
int (*lib_ptr)(int) = lib_fn;
int *own_ptr = &own;
int (*f_ptr)(int) = f;
/* Room: the patch space of a section is a share of its size. */
void filler(void) { __asm__ volatile(".fill 8192,1,0x90"); }
C
write_file main.c <<'C'
#include <stdio.h>
extern int *value_ptr, *own_ptr;
extern int (*lib_ptr)(int), (*f_ptr)(int);
extern int tls_value(void);
int main(void)
{
  printf("%d %d %d %d %d\n", *value_ptr, lib_ptr(1), *own_ptr, f_ptr(2), tls_value());
  return 0;
}
C
f_version() {
  printf 'int f(int x) { return %s; }\n' "$1" > f.c
}
clang -fpic -O1 -c lib.c -o lib.o || fail "compile lib"
clang -shared --ld-path="$QUARN" lib.o -o libv.so || fail "link libv.so"

FALLBACK="the link might take longer: cannot perform incremental link:"
check_mode() {
  local mode=$1 pic=$2 inode n body
  f_version "x + 1"
  for s in keep main f; do
    clang $pic -O1 -c $s.c -o $s.o || fail "compile $s"
  done
  rm -f prog
  link() {
    run_capture r clang $mode --ld-path="$QUARN" -Wl,-z,norelro,--incremental main.o keep.o f.o \
      libv.so -Wl,-rpath,"$PWD" -o prog
  }
  link
  expect_eq "$mode: first link ($r_err)" 0 "$r_status"
  capture out ./prog
  expect_eq "$mode: first program" "5 1001 40 3 7" "$out"
  capture relocs llvm-readelf -r prog
  expect_contains "$mode: the library word" "lib_value" "$relocs"
  inode=$(stat -c %i prog)
  n=0
  # The second body is larger: f moves, and the word holding its address
  # must follow it.
  for body in "x * 100" "x * 7 + (x > 1 ? x * x * x - 3 : x / 3) + (x << 4)"; do
    n=$((n + 1))
    f_version "$body"
    clang $pic -O1 -c f.c -o f.o || fail "compile f"
    touch -d "+$n minutes" f.o
    link
    expect_eq "$mode: update $n status ($r_err)" 0 "$r_status"
    case "$r_err" in
      *"$FALLBACK"* | *"linking with --incremental-full"*) fail "$mode: update $n: not in place: $r_err" ;;
    esac
    expect_eq "$mode: update $n: same inode" "$inode" "$(stat -c %i prog)"
    capture relocs llvm-readelf -r prog
    expect_contains "$mode: update $n keeps the library word" "lib_value" "$relocs"
  done
  capture out ./prog
  expect_eq "$mode: updated program" "5 1001 40 51 7" "$out"
}
check_mode -no-pie -fno-pic
