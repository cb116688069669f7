# Stored relocation records that move: a changed object first on the
# command line gains forty calls into lib.o, so the records of user.o, which
# stays unchanged, come after more records than before and are written over
# the place where their old copies were. A second update then changes lib.o,
# every callee moves, and user.o's calls are fixed through those records:
# read after being overwritten, they would name the wrong places. Each
# update stays in place and the program prints what its sources say, one
# thread and several.
source "$QUARN_E2E_LIB"
require_tools clang

calls() { # calls EXPR...: the sum of fK(EXPR) over every K and EXPR
  local k e
  for ((k = 0; k < 40; ++k)); do for e in "$@"; do printf ' + f%d(%s)' "$k" "$e"; done; done
}
decls() { local k; for ((k = 0; k < 40; ++k)); do echo "extern int f$k(int);"; done; }
first_version() { # version 2 calls every fK
  local body=""
  [ "$1" != 2 ] || body=$(calls x)
  { decls; echo "int first(int x) { return x $body; }"; } > first.c
}
lib_version() { # lib_version STEP: fK(x) = x * STEP + K, longer code for a larger STEP
  local k
  for ((k = 0; k < 40; ++k)); do echo "int f$k(int x) { return x * $1 + $k; }"; done > lib.c
}
{ decls; echo "int user(int x) { return 0 $(calls x 'x + 1'); }"
  echo 'void room(void) { __asm__ volatile(".fill 8192,1,0x90"); }'; } > user.c
write_file main.c <<'C'
#include <stdio.h>
extern int first(int), user(int);
int main(void) { printf("%d %d\n", first(1), user(1)); return 0; }
C
CFLAGS="-O1 -fno-pic -fno-asynchronous-unwind-tables"
compile() { clang $CFLAGS -c "$1.c" -o "$1.o" || fail "compile $1"; }
# Sum over K of fK(x) with fK(x) = x * STEP + K: 40 * x * STEP + 780.
sum() { echo $((40 * $1 * $2 + 780)); }

for threads in "" ",--threads"; do
  first_version 1
  lib_version 1
  for s in first user lib main; do compile $s; done
  link() {
    run_capture r clang -no-pie --ld-path="$QUARN" -Wl,-z,norelro,--incremental$threads \
      first.o user.o lib.o main.o -o prog
    expect_eq "link${threads} status ($r_err)" 0 "$r_status"
    case "$r_err" in
      *"cannot perform incremental link"*) fail "link${threads}: not in place: $r_err" ;;
    esac
  }
  rm -f prog
  link
  capture out ./prog
  expect_eq "first program${threads}" "1 $(( $(sum 1 1) + $(sum 2 1) ))" "$out"

  first_version 2
  compile first
  touch -d "+1 minutes" first.o
  link
  capture out ./prog
  expect_eq "records moved${threads}" "$((1 + $(sum 1 1))) $(( $(sum 1 1) + $(sum 2 1) ))" "$out"

  lib_version 7
  compile lib
  touch -d "+2 minutes" lib.o
  link
  capture out ./prog
  expect_eq "callees moved${threads}" "$((1 + $(sum 1 7))) $(( $(sum 1 7) + $(sum 2 7) ))" "$out"
done
