# An unchanged object with more sections than a 16-bit section index holds
# (70,000 functions, one section each) stays correct across in-place
# updates: the functions it defines in sections numbered past 65,279, the
# ones that would read as special indexes and the ones past 65,535 that
# would wrap round, keep their addresses and their .symtab entries, and the
# changed object's calls of them reach them. The updated program runs as a
# fresh full link of the same objects does.
source "$QUARN_E2E_LIB"
source "$QUARN_SOURCE_DIR/tests/linker/incremental/update_checks.sh"
require_tools clang llvm-readelf python3

COUNT=70000
# Function N returns N, in a section of its own.
python3 - "$COUNT" > many.s <<'PY'
import sys
out = []
for n in range(int(sys.argv[1])):
    out.append('.section .text.f%d,"ax",@progbits\n.globl f%d\n.type f%d,@function\n'
               'f%d:\nmov $%d, %%eax\nret\n.size f%d, .-f%d\n' % (n, n, n, n, n, n, n))
sys.stdout.write("".join(out))
PY
clang -c many.s -o many.o || fail "assemble many.s"
capture shnum llvm-readelf -h many.o
expect_contains "the object needs extended section indexes" "Number of section headers:         0 (" \
  "$shnum"

# Sections 1 to 4 of many.o are its own; f(N) is in section N + 5 or so:
# the picks fall below 65,280, in the special range, near 65,535 and past
# it.
PICKS="f3 f65000 f65278 f65280 f65300 f65520 f65530 f65535 f65540 f69999"
main_version() {
  {
    echo '#include "print_numbers.h"'
    for f in $PICKS; do echo "extern int $f(void);"; done
    cat <<C
void _start(void) {
  put_num($1);
C
    for f in $PICKS; do echo "  put_num($f());"; done
    echo "  finish();"
    echo "}"
  } > main.c
}
CFLAGS="-O1 -fno-pic -fno-asynchronous-unwind-tables -fno-stack-protector
  -I$QUARN_SOURCE_DIR/tests/linker/incremental"
main_version 1
clang $CFLAGS -c main.c -o main.o || fail "compile main"

link() {
  run_capture r "$QUARN" "$1" -z norelro -static -e _start main.o many.o -o "$2"
  expect_eq "$1 $2 status ($r_err)" 0 "$r_status"
}
rows() {
  capture rows_out python3 "$QUARN_SOURCE_DIR/tests/linker/incremental/symtab_rows.py" "$1"
  grep -E "^($(tr ' ' '|' <<< "$PICKS")) " <<< "$rows_out" || true
}
expected_line() { echo "$1 ${PICKS//f/} "; }

link --incremental prog
capture out ./prog
expect_eq "first program" "$(expected_line 1)" "$out"
inode=$(stat -c %i prog)
first_rows=$(rows prog)
expect_eq "every pick in .symtab" 10 "$(wc -l <<< "$first_rows")"

for n in 2 3; do
  main_version "$n"
  clang $CFLAGS -c main.c -o main.o || fail "compile main $n"
  touch -d "+$n minutes" main.o
  link --incremental prog
  expect_in_place "update $n" "$inode"
  capture out ./prog
  expect_eq "update $n runs" "$(expected_line "$n")" "$out"
  expect_eq "update $n: many.o's symbols stay" "$first_rows" "$(rows prog)"
  link --incremental-full full
  expect_eq "update $n: symbols as a full link's" "$(rows full)" "$(rows prog)"
done

# Sections of names of their own each become an output section: the
# output needs extended section indexes. A full link with incremental data
# works (its relocation records are written although the sections after
# the input sections are placed only after relocation); an update of it
# is refused with the reason and links in full.
python3 - 65400 > orphans.s <<'PY'
import sys
out = []
for n in range(int(sys.argv[1])):
    out.append('.section .own%d,"ax",@progbits\n.globl o%d\no%d:\nmov $%d, %%eax\nret\n'
               % (n, n, n, n))
sys.stdout.write("".join(out))
PY
clang -c orphans.s -o orphans.o || fail "assemble orphans.s"
orphans_main() {
  write_file omain.c <<C
#include "print_numbers.h"
extern int o1(void), o65399(void);
void _start(void) { put_num($1); put_num(o1()); put_num(o65399()); finish(); }
C
  clang $CFLAGS -c omain.c -o omain.o || fail "compile omain"
}
orphans_main 1
olink() { run_capture r "$QUARN" "$@" -z norelro -static -e _start omain.o orphans.o -o oprog; }
olink --incremental
expect_eq "orphans: full link ($r_err)" 0 "$r_status"
capture out ./oprog
expect_eq "orphans: program" "1 1 65399 " "$out"
capture shnum llvm-readelf -h oprog
expect_contains "orphans: extended section numbering" "Number of section headers:         0 (" \
  "$shnum"
capture dump python3 "$QUARN_SOURCE_DIR/tests/linker/incremental/incremental_dump.py" oprog
expect_contains "orphans: relocation records" "chain o65399 records 1 relocs 1" "$dump"
orphans_main 2
touch -d "+5 minutes" omain.o
olink --incremental
expect_eq "orphans: update ($r_err)" 0 "$r_status"
expect_contains "orphans: update refused" \
  "$FALLBACK in-place update of an output with extended section indexes is not supported" "$r_err"
capture out ./oprog
expect_eq "orphans: relinked program" "2 1 65399 " "$out"
