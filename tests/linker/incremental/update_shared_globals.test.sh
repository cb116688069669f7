# Globals that several unchanged objects share, resolved again in an update
# in command-line order: a weak definition before the strong one, two weak
# definitions (the first stays), a variable that one object refers to as
# hidden (so the output makes it local), and a function every object
# calls. After each of two in-place updates that change another object,
# the program prints what a full link's prints and every shared symbol has
# the binding, type, visibility, size, section and value a full link gives
# it.
source "$QUARN_E2E_LIB"
require_tools clang llvm-readelf python3

write_file w1.c <<'C'
extern int shared_val;
__attribute__((weak)) int pick(void) { return 1; }
int use1(void) { return pick() + shared_val; }
C
write_file s2.c <<'C'
int shared_val = 40;
int pick(void) { return 2; }
__attribute__((weak)) int late(void) { return 5; }
C
write_file w3.c <<'C'
__attribute__((visibility("hidden"))) extern int shared_val;
extern int pick(void);
__attribute__((weak)) int late(void) { return 6; }
int use3(void) { return pick() * 10 + late() + shared_val - 40; }
C
write_file main.c <<'C'
#include <stdio.h>
extern int use1(void), use3(void), pick(void), late(void), chg_fn(void);
int main(void)
{
  printf("%d %d %d %d %d\n", use1(), use3(), pick(), late(), chg_fn());
  return 0;
}
C
# Versions of one size, so that a full link lays the other objects out as
# the first link did.
chg_version() {
  cat > chg.c <<C
extern int pick(void), use1(void);
int chg_fn(void) { return pick() + use1() + $1; }
C
}
CFLAGS="-O1 -fno-pic -fno-asynchronous-unwind-tables"
compile() { clang $CFLAGS -c "$1.c" -o "$1.o" || fail "compile $1"; }
chg_version 10
for s in main w1 s2 w3 chg; do compile $s; done

link() {
  run_capture r clang -no-pie --ld-path="$QUARN" -Wl,-z,norelro,"$1" \
    main.o w1.o s2.o w3.o chg.o -o "$2"
  expect_eq "$1 $2 status ($r_err)" 0 "$r_status"
}
FALLBACK="the link might take longer: cannot perform incremental link:"
rows() {
  capture rows_out python3 "$QUARN_SOURCE_DIR/tests/linker/incremental/symtab_rows.py" "$1" \
    chg_fn
  echo "$rows_out"
}

link --incremental prog
capture out ./prog
expect_eq "first program" "42 25 2 5 54" "$out"
inode=$(stat -c %i prog)

n=0
for k in 20 30; do
  n=$((n + 1))
  chg_version "$k"
  compile chg
  touch -d "+$n minutes" chg.o
  link --incremental prog
  case "$r_err" in
    *"$FALLBACK"* | *"linking with --incremental-full"*) fail "update $n: not in place: $r_err" ;;
  esac
  expect_eq "update $n: same inode" "$inode" "$(stat -c %i prog)"
  capture out ./prog
  expect_eq "update $n runs" "42 25 2 5 $((44 + k))" "$out"

  link --incremental-full full
  updated=$(rows prog)
  fresh=$(rows full)
  expect_eq "update $n: symbols as a full link's" "$fresh" "$updated"
  expect_contains "update $n: strong definition wins" "pick GLOBAL 2 DEFAULT" "$updated"
  expect_contains "update $n: first weak definition stays" "late WEAK 2 DEFAULT" "$updated"
  expect_contains "update $n: hidden reference makes it local" "shared_val LOCAL 1 HIDDEN" \
    "$updated"
done
