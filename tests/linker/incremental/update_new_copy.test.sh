# An x86-64 update whose changed object now reads a shared library's
# variable that the previous link did not copy: the copy gets a place in the
# free room of .bss with its COPY relocation, the update stays in place, and
# the program reads the library's value at run time (also after the library
# changes). Copies that do not fit stop the update with status 2 before the
# previous output is touched: it stays byte for byte as it was and runs.
source "$QUARN_E2E_LIB"

write_file lib.c <<'C'
int lib_var = 42;
int lib_tab[4] = { 1, 2, 3, 4 };
int lib_big[8192];
C
write_file main.c <<'C'
#include <stdio.h>
extern int f(void);
int scratch[1024];   /* a .bss with room to spare */
int main(void) { scratch[3] = 5; printf("f %d %d\n", f(), scratch[3]); return 0; }
C
f_version() {
  { printf 'extern int lib_var, lib_tab[4], lib_big[8192];\n'
    printf 'int f(void) { return %s; }\n' "$1"
    printf 'void filler(void) { __asm__ volatile(".fill 4096,1,0x90"); }\n'; } > f.c
}
lib_version() { sed -i "s/^int lib_var = .*/int lib_var = $1;/" lib.c; }
CFLAGS="-O1 -fno-pic -fno-asynchronous-unwind-tables"
compile() { clang $CFLAGS -c "$1.c" -o "$1.o" || fail "compile $1"; }
make_lib() {
  clang -fpic -c lib.c -o lib.o || fail "compile lib"
  clang -shared --ld-path="$QUARN" lib.o -o liblib.so || fail "link liblib.so"
}
make_lib
compile main
f_version 7
compile f

FALLBACK="the link might take longer: cannot perform incremental link:"
clang_link() {
  run_capture r clang -no-pie --ld-path="$QUARN" -Wl,-z,norelro "$@" main.o f.o liblib.so \
    -Wl,-rpath,"$PWD" -o prog
}
# Failures are linked directly: the compiler driver removes the output of
# a failed link.
direct_link() {
  local words
  words=$(clang -### -no-pie --ld-path="$QUARN" -Wl,-z,norelro "$@" main.o f.o liblib.so \
            -Wl,-rpath,"$PWD" -o prog 2>&1 | tail -n 1)
  eval "run_capture r $words"
}
# Updates f.c to BODY, links with MODE and expects an in-place update that
# prints OUT.
update() {
  local mode=$1 body=$2 want=$3
  n=$((n + 1))
  f_version "$body"
  compile f
  touch -d "+$n minutes" f.o
  direct_link -Wl,$mode
  expect_eq "$body: status ($r_err)" 0 "$r_status"
  case "$r_err" in
    *"$FALLBACK"* | *"linking with --incremental-full"*) fail "$body: not in place: $r_err" ;;
  esac
  expect_eq "$body: same inode" "$inode" "$(stat -c %i prog)"
  capture out ./prog
  expect_eq "$body: runs" "$want" "$out"
}
clang_link -Wl,--incremental
expect_eq "first link ($r_err)" 0 "$r_status"
capture out ./prog
expect_eq "first program" "f 7 5" "$out"
capture relocs llvm-readelf -r prog
expect_not_contains "no copy at first" "R_X86_64_COPY" "$relocs"
inode=$(stat -c %i prog)

n=0
# Through the compiler driver, then directly under --incremental-update.
f_version "lib_var + 1"
compile f
n=$((n + 1)); touch -d "+$n minutes" f.o
clang_link -Wl,--incremental
expect_eq "new copy status ($r_err)" 0 "$r_status"
case "$r_err" in *"$FALLBACK"*) fail "new copy: not in place: $r_err" ;; esac
expect_eq "new copy: same inode" "$inode" "$(stat -c %i prog)"
capture out ./prog
expect_eq "new copy runs" "f 43 5" "$out"
capture relocs llvm-readelf -r prog
expect_contains "new copy relocation" "R_X86_64_COPY" "$relocs"
expect_contains "new copy names its symbol" "lib_var" "$relocs"

update --incremental-update "lib_var * 2 + lib_tab[3]" "f 88 5"
capture relocs llvm-readelf -r prog
expect_contains "second copy relocation" "lib_tab" "$relocs"
# The copies are filled by the loader from the library as it is now.
lib_version 100
make_lib
capture out ./prog
expect_eq "copies read the library's new value" "f 204 5" "$out"
# Later updates keep both copies, also when f.c stops reading them.
update --incremental "1" "f 1 5"
update --incremental-update "lib_var - lib_tab[0]" "f 99 5"

# A copy larger than the room left in .bss: status 2 in both modes, and the
# previous output still runs as it was.
before=$(md5sum < prog)
f_version "lib_big[8000] + 3"
compile f
n=$((n + 1)); touch -d "+$n minutes" f.o
for mode in --incremental --incremental-update; do
  direct_link -Wl,$mode
  expect_eq "big copy $mode status ($r_err)" 2 "$r_status"
  expect_contains "big copy $mode reason" \
    "out of patch space in section .bss; relink with --incremental-full" "$r_err"
  expect_eq "big copy $mode keeps the output" "$before" "$(md5sum < prog)"
  capture out ./prog
  expect_eq "big copy $mode: previous output still runs" "f 99 5" "$out"
done
# A full incremental link makes the copy; the program reads it.
clang_link -Wl,--incremental-full
expect_eq "full relink ($r_err)" 0 "$r_status"
capture out ./prog
expect_eq "full relink runs" "f 3 5" "$out"
