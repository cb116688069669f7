# With the compiler's default unwind tables, a change that adds functions
# brings more FDEs: the unwind table of an updatable output has room for
# them, and its free ranges hold records that a reader steps over.
source "$QUARN_E2E_LIB"

write_file main.c <<'C'
#include <stdio.h>
int f(int);
int main(void) { printf("%d\n", f(1)); return 0; }
C
# Many small functions: their FDEs make the table large enough for room.
{
  for k in $(seq 1 200); do echo "int __attribute__((noinline)) k$k(int x) { return x * $k + 1; }"; done
  echo 'void filler(void) { __asm__ volatile(".fill 4096,1,0x90"); }'
} > many.c
f_with() {
  local n=$1 k
  {
    for k in $(seq 1 "$n"); do echo "static int __attribute__((noinline)) g$k(int x) { return x + $k; }"; done
    printf 'int f(int x) { return x'
    for k in $(seq 1 "$n"); do printf ' + g%d(x)' "$k"; done
    echo '; }'
  } > f.c
}
compile() { clang -O1 -fno-pic -c "$1.c" -o "$1.o" || fail "compile $1"; }
f_with 1
for s in main many f; do compile $s; done

FALLBACK="the link might take longer: cannot perform incremental link:"
link() {
  run_capture r clang -no-pie --ld-path="$QUARN" -Wl,-z,norelro "$@" main.o f.o many.o -o prog
}
link -Wl,--incremental
expect_eq "first link ($r_err)" 0 "$r_status"
capture out ./prog
expect_eq "first program" "3" "$out"
inode=$(stat -c %i prog)
capture before llvm-dwarfdump --eh-frame prog
fdes_before=$(grep -c ' FDE ' <<< "$before")

f_with 4
compile f
touch -d '+1 minute' f.o
link -Wl,--incremental
expect_eq "update status ($r_err)" 0 "$r_status"
case "$r_err" in *"$FALLBACK"* | *"--incremental-full"*) fail "not in place: $r_err" ;; esac
expect_eq "same inode" "$inode" "$(stat -c %i prog)"
capture out ./prog
expect_eq "updated program" "15" "$out"
# The table reads back to its end: no end marker of a start-up object in
# the middle, the freed and spare ranges are records a reader steps over,
# and the FDEs of the three new functions are there.
run_capture d llvm-dwarfdump --eh-frame prog
expect_eq "unwind table reads ($d_err)" 0 "$d_status"
case "$d_out$d_err" in *error* | *warning* | *invalid*) fail "unwind table: $d_out $d_err" ;; esac
expect_not_contains "no end marker inside" "ZERO terminator" "$d_out"
expect_eq "three more FDEs" $((fdes_before + 3)) "$(grep -c ' FDE ' <<< "$d_out")"
