# --wrap across in-place updates: main calls foo, which --wrap=foo sends to
# __wrap_foo, and the wrapper reaches the real foo through __real_foo. The
# previous output stores the wrapper's __real_foo reference against foo's
# own .symtab entry, so an unchanged wrapper object comes back with an
# undefined foo that must stay foo; wrapping it again would make the
# wrapper call itself. The program is updated after only main's object
# changes, after only the wrapper's, and after only foo's (which then
# moves, so that the wrapper's call of it must be applied again), and each
# time it runs as a fresh full link of the same objects does, has the same
# symbols and records the same references.
source "$QUARN_E2E_LIB"
source "$QUARN_SOURCE_DIR/tests/linker/incremental/update_checks.sh"
require_tools clang llvm-readelf python3

main_version() {
  write_file main.c <<C
#include <stdio.h>
extern int foo(int);
int main(void) { printf("$1 %d\n", foo($2)); return 0; }
C
}
# The guard turns a wrapper that reaches itself into a wrong answer instead
# of endless recursion.
wrap_version() {
  write_file wrap.c <<C
extern int __real_foo(int);
static int depth;
int __wrap_foo(int x)
{
  if (depth++ != 0)
    return -1;
  int r = __real_foo(x) + $1;
  depth--;
  return r;
}
C
}
# A function of the given size ahead of foo moves it.
foo_version() {
  write_file foo.c <<C
void ahead(void) { __asm__ volatile(".fill $2,1,0x90"); }
int foo(int x) { return x * $1; }
C
}
# Room: the patch space of .text is a share of its size.
write_file pad.c <<'C'
void filler(void) { __asm__ volatile(".fill 2048,1,0x90"); }
C
CFLAGS="-O1 -fno-pic -fno-asynchronous-unwind-tables"
compile() { clang $CFLAGS -c "$1.c" -o "$1.o" || fail "compile $1"; }
main_version first 3; wrap_version 1000; foo_version 2 16
for s in main wrap foo pad; do compile $s; done

link() {
  run_capture r clang -no-pie --ld-path="$QUARN" -Wl,-z,norelro,--wrap=foo,"$1" \
    main.o foo.o wrap.o pad.o -o "$2"
  expect_eq "$1 $2 status ($r_err)" 0 "$r_status"
}
rows() { named_rows "$1" main foo __wrap_foo __real_foo; }

link --incremental prog
capture out ./prog
expect_eq "first program" "first 1006" "$out"
inode=$(stat -c %i prog)

n=0
# Each step: which source changes, its new version, the expected output.
while IFS='|' read -r what version expected; do
  n=$((n + 1))
  case $what in
    main) main_version $version ;;
    wrap) wrap_version $version ;;
    foo) foo_version $version ;;
  esac
  compile "$what"
  touch -d "+$n minutes" "$what.o"
  link --incremental prog
  expect_in_place "$what changed" "$inode"
  expect_like_full_link "$what changed" "$expected"
done <<'STEPS'
main|second 3|second 1006
wrap|2000|second 2006
main|third 5|third 2010
foo|7 64|third 2035
main|fourth 1|fourth 2007
foo|4 8|fourth 2004
wrap|30|fourth 34
STEPS
