# Inputs that a linker script names in GROUP(...) come back in an update
# as the full link met them. The group holds an archive and an object:
# main.o takes a.o and c.o from the archive on the first pass, y.o then
# needs b.o on the second. a.o and y.o both define a weak w, of which the
# first met, a.o's, wins; c.o's weak pick gives way to y.o's strong one,
# but c.o was taken before y.o came, so its c_extra is there. The program
# is updated after main.o changes and after y.o changes; each time it runs
# as a fresh full link of the same inputs does, with the same symbols and
# the same inputs recorded in the same order. When the archive itself
# changes, reading it anew where the update meets its entry (after y.o)
# would no longer take c.o: that update links in full instead. Named by
# INPUT(...) instead, after y.o, the archive is searched once, where its
# entry stands: a changed archive is updated in place.
source "$QUARN_E2E_LIB"
source "$QUARN_SOURCE_DIR/tests/linker/incremental/update_checks.sh"
require_tools clang llvm-ar llvm-readelf python3

main_version() {
  write_file main.c <<C
#include <stdio.h>
extern int a_fn(void), y_fn(void), w(void), pick(void);
extern int c_extra(void) __attribute__((weak));
int main(void)
{
  printf("$1 %d %d %d %d %d\n", a_fn(), y_fn(), w(), pick(), c_extra ? c_extra() : -1);
  return 0;
}
C
}
a_version() {
  write_file a.c <<C
int a_fn(void) { return $1; }
__attribute__((weak)) int w(void) { return 10; }
C
}
y_version() {
  write_file y.c <<C
extern int b_fn(void);
int y_fn(void) { return b_fn() + $1; }
__attribute__((weak)) int w(void) { return 20; }
int pick(void) { return 6; }
C
}
write_file c.c <<'C'
__attribute__((weak)) int pick(void) { return 5; }
int c_extra(void) { return 100; }
C
write_file b.c <<'C'
int b_fn(void) { return 100; }
C
write_file libs.ld <<'S'
GROUP(libx.a y.o)
S
CFLAGS="-O1 -fno-pic -fno-asynchronous-unwind-tables"
compile() { clang $CFLAGS -c "$1.c" -o "$1.o" || fail "compile $1"; }
make_archive() { rm -f libx.a; llvm-ar rcs libx.a a.o b.o c.o || fail "llvm-ar"; }
main_version first; a_version 1; y_version 1000
for s in main a b c y; do compile $s; done
make_archive

SCRIPT=libs.ld
link() {
  run_capture r clang -no-pie --ld-path="$QUARN" -Wl,-z,norelro,"$1" main.o "$SCRIPT" -o "$2"
  expect_eq "$1 $2 status ($r_err)" 0 "$r_status"
}
rows() { named_rows "$1" main a_fn b_fn y_fn w pick c_extra; }

link --incremental prog
capture out ./prog
expect_eq "first program" "first 1 1100 10 6 100" "$out"
inode=$(stat -c %i prog)

n=0
# Each step: what changes, its new version, whether the update stays in
# place, and what the program then prints.
while IFS='|' read -r what version mode expected; do
  n=$((n + 1))
  case $what in
    main) main_version "$version"; compile main; touch -d "+$n minutes" main.o ;;
    y) y_version "$version"; compile y; touch -d "+$n minutes" y.o ;;
    a) a_version "$version"; compile a; make_archive; touch -d "+$n minutes" libx.a ;;
  esac
  link --incremental prog
  if [ "$mode" = in-place ]; then
    expect_in_place "$what changed" "$inode"
  else
    expect_contains "$what changed: links in full" \
      "$FALLBACK ./libx.a: archive in a group changed" "$r_err"
    expect_contains "$what changed: says so" "linking with --incremental-full" "$r_err"
    inode=$(stat -c %i prog)
  fi
  expect_like_full_link "$what changed" "$expected"
done <<'STEPS'
main|second|in-place|second 1 1100 10 6 100
y|2000|in-place|second 1 2100 10 6 100
a|3|full|second 3 2100 10 6 100
main|third|in-place|third 3 2100 10 6 100
STEPS

# y.o first: its weak w and strong pick come before the archive, which
# gives a.o and b.o, and no c.o.
write_file input.ld <<'S'
INPUT(y.o libx.a)
S
SCRIPT=input.ld
link --incremental prog
capture out ./prog
expect_eq "INPUT program" "third 3 2100 20 6 -1" "$out"
inode=$(stat -c %i prog)
a_version 4; compile a; make_archive; touch -d "+9 minutes" libx.a
link --incremental prog
expect_in_place "INPUT archive changed" "$inode"
expect_like_full_link "INPUT archive changed" "third 4 2100 20 6 -1"
