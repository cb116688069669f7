# IFUNC symbols that the output resolves itself get PLT entries after the
# lazy ones, whose offsets count from the start of that area: the stored
# PLT owners name lazy entries only, each the symbol whose JUMP_SLOT fills
# the entry's .got.plt slot. An update cannot rebuild the IFUNC entries, so
# it is refused with a reason and the link runs in full.
source "$QUARN_E2E_LIB"

write_file main.c <<'C'
#include <stdio.h>
int pick1(void); int pick2(void); int pick3(void); int pick4(void); int other(int);
int main(void) {
  printf("%d %d %d %d %d\n", pick1(), pick2(), pick3(), pick4(), other(3));
  puts("done");
  return 0;
}
C
{
  for k in 1 2 3 4; do
    echo "static int value$k(void) { return $k; }"
    echo "static void *resolve$k(void) { return value$k; }"
    echo "int pick$k(void) __attribute__((ifunc(\"resolve$k\")));"
  done
} > ifn.c
other_version() { printf 'int other(int x) { return x * %s; }\n' "$1" > other.c; }
other_version 2
CFLAGS="-O1 -fno-pic"
for s in main ifn other; do clang $CFLAGS -c $s.c -o $s.o || fail "compile $s"; done
link() {
  run_capture r clang -no-pie --ld-path="$QUARN" -Wl,-z,norelro,--incremental main.o ifn.o other.o -o prog
}

link
expect_eq "full link ($r_err)" 0 "$r_status"
capture out ./prog
expect_eq "full link runs" "1 2 3 4 6
done" "$out"
capture dump python3 "$QUARN_SOURCE_DIR/tests/linker/incremental/incremental_dump.py" prog
capture relocs llvm-readelf -rW prog
capture sections llvm-readelf -SW prog
got_plt=$(awk '$2 == ".got.plt" { print $4 }' <<< "$sections")
[ -n "$got_plt" ] || fail "no .got.plt: $sections"
# Every named PLT entry N is the symbol whose JUMP_SLOT is at slot 3 + N.
while read -r _ n name; do
  [ -n "$name" ] || continue
  case "$name" in pick*) fail "an IFUNC entry recorded as lazy entry $n: $name" ;; esac
  slot=$(printf '%016x' $((0x$got_plt + 24 + 8 * n)))
  line=$(grep "^$slot " <<< "$relocs") || fail "no relocation at lazy slot $n ($slot) for $name"
  expect_contains "lazy entry $n is $name's" "R_X86_64_JUMP_SLOT" "$line"
  expect_contains "lazy entry $n is $name's" " $name" "$line"
done < <(grep '^plt ' <<< "$dump")
expect_contains "printf recorded" "plt 0 printf" "$dump"

other_version 3
clang $CFLAGS -c other.c -o other.o || fail "compile other"
touch -d '+1 minute' other.o
link
expect_eq "update ($r_err)" 0 "$r_status"
expect_contains "update refused" "in-place update of an output with IFUNC symbols is not supported" "$r_err"
capture out ./prog
expect_eq "relinked program runs" "1 2 3 4 9
done" "$out"
