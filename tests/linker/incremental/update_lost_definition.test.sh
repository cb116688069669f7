# A definition that goes away in an update. The previous output records an
# unchanged object's weak definition that gave way to an earlier one only
# as a reference, and a symbol defined by the changed object as that
# object's: when the changed object no longer defines the symbol, the
# update cannot tell which definition (if any) a full link would take.
# It must not leave the unchanged objects calling into the changed object's
# old code: it stops with status 2, asks for a full link and leaves the
# output as it was, and the full link then gives the right program. A
# definition that only moves is still updated in place.
source "$QUARN_E2E_LIB"
require_tools clang

# No C library: linked directly (the compiler driver removes the output
# of a failed link), the program prints through system calls.
write_file main.c <<'C'
#include "print_numbers.h"
extern int w(void), a_fn(void);
extern int maybe(void) __attribute__((weak));
void _start(void) {
  put_num(w()); put_num(a_fn()); put_num(maybe ? maybe() : -1);
  finish();
}
C
# a.o comes first: its weak w wins over y.o's.
a_version() {
  write_file a.c <<C
$1
int a_fn(void) { return $2; }
$3
C
}
write_file y.c <<'C'
__attribute__((weak)) int w(void) { return 20; }
/* Room: the patch space of .text is a share of its size. */
void filler(void) { __asm__ volatile(".fill 2048,1,0x90"); }
C
CFLAGS="-O1 -fno-pic -fno-asynchronous-unwind-tables -fno-stack-protector
  -I$QUARN_SOURCE_DIR/tests/linker/incremental"
compile() { clang $CFLAGS -c "$1.c" -o "$1.o" || fail "compile $1"; }
WEAK_W='__attribute__((weak)) int w(void) { return 10; }'
MAYBE='int maybe(void) { return 7; }'
a_version "$WEAK_W" 1 "$MAYBE"
for s in main a y; do compile $s; done
# In the current directory: main, a and y.
link() {
  run_capture r "$QUARN" "$1" -z norelro -static -e _start main.o a.o y.o -o "$2"
}
link --incremental prog
expect_eq "first link ($r_err)" 0 "$r_status"
capture out ./prog
expect_eq "first program" "10 1 7 " "$out"

# Moved only: in place.
a_version "int pad(void) { return 0; } $WEAK_W" 2 "$MAYBE"
compile a
touch -d "+1 minute" a.o
link --incremental-update prog
expect_eq "moved definitions ($r_err)" 0 "$r_status"
capture out ./prog
expect_eq "moved definitions run" "10 2 7 " "$out"

n=1
# Each step: a.o's new contents (without w, or without maybe), the symbol
# that lost its definition, the program a full link gives.
while IFS='|' read -r weak_w extra gone expected; do
  n=$((n + 1))
  a_version "$weak_w" "$n" "$extra"
  compile a
  touch -d "+$n minutes" a.o
  before=$(md5sum < prog)
  link --incremental-update prog
  expect_eq "step $n: status ($r_err)" 2 "$r_status"
  expect_contains "step $n: reason" \
    "definition of $gone removed; relink with --incremental-full" "$r_err"
  expect_eq "step $n: output kept" "$before" "$(md5sum < prog)"
  link --incremental-full prog
  expect_eq "step $n: full link ($r_err)" 0 "$r_status"
  capture out ./prog
  expect_eq "step $n: full link runs" "$expected " "$out"
  # Put the definitions back for the next step.
  a_version "$WEAK_W" 1 "$MAYBE"
  compile a
  touch -d "+$n minutes 30 seconds" a.o
  link --incremental-full prog
  expect_eq "step $n: restored ($r_err)" 0 "$r_status"
done <<STEPS
|$MAYBE|w|20 2 7
$WEAK_W||maybe|10 3 -1
STEPS

# The same with C++ inline functions: both objects hold twice in a COMDAT
# group, the first one's is kept, and the other's calls go to it. When the
# first object no longer uses twice, only a full link brings the other's
# copy back.
mkdir cxx && cd cxx
write_file main.cc <<'C'
#include "print_numbers.h"
int a_fn(int), y_fn(int);
extern "C" void _start() { put_num(a_fn(1)); put_num(y_fn(2)); finish(); }
C
write_file y.cc <<'C'
inline int twice(int x) { return 2 * x; }
int y_fn(int x) { return twice(x) + 100; }
void filler() { __asm__ volatile(".fill 2048,1,0x90"); }
C
a_cxx() {
  write_file a.cc <<C
inline int twice(int x) { return 2 * x; }
__attribute__((noinline)) int a_fn(int x) { return $1; }
C
}
compile_cxx() { clang++ ${CFLAGS/-O1/-O0} -fno-exceptions -c "$1.cc" -o "$1.o" || fail "compile $1"; }
a_cxx "twice(x) + 1"
for s in main a y; do compile_cxx $s; done
link --incremental prog
expect_eq "C++ first link ($r_err)" 0 "$r_status"
capture out ./prog
expect_eq "C++ first program" "3 104 " "$out"
a_cxx "x + 5"
compile_cxx a
touch -d "+1 minute" a.o
before=$(md5sum < prog)
link --incremental-update prog
expect_eq "C++ inline gone: status ($r_err)" 2 "$r_status"
expect_contains "C++ inline gone: reason" \
  "definition of _Z5twicei removed; relink with --incremental-full" "$r_err"
expect_eq "C++ inline gone: output kept" "$before" "$(md5sum < prog)"
link --incremental-full prog
capture out ./prog
expect_eq "C++ full link runs" "6 104 " "$out"
