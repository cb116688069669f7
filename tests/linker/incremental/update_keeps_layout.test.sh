# The first update after a full incremental link of an x86-64 program keeps
# the section headers as they were (order, names, addresses, offsets and
# sizes: the program interpreter stays first), but for the dynamic
# relocations, which lose the spare records of the full link and keep their
# place and room: the relocations of the PLT behind them and the tail stay
# put, and the incremental string table is the same as before. A later update that reads one more variable of a shared library
# through the GOT (a new dynamic symbol and relocation) works within that
# room (the dynamic tables before it grow, the PLT relocations after it stay),
# or stops with status 2.
source "$QUARN_E2E_LIB"

write_file lib.c <<'C'
int lib_a = 11;
int lib_b = 22;
C
write_file main.c <<'C'
#include <stdio.h>
extern int f(void);
extern int g(int);
int main(void) { printf("%d\n", f() + g(0)); return 0; }
C
# An unchanged object with a COMDAT group: its signature is a name of the
# incremental data's string table, like its sections' names.
write_file g.cc <<'C'
inline int twice(int x) { return 2 * x; }
extern "C" int g(int x) { return twice(x); }
C
f_version() {
  printf '%s\n' "$1" > f.c
  clang -O1 -fpic -c f.c -o f.o || fail "compile f"
  touch -d "+$2 minutes" f.o
}
clang -fpic -O1 -c lib.c -o lib.o || fail "compile lib"
clang -shared --ld-path="$QUARN" lib.o -o libv.so || fail "link libv.so"
clang -O1 -fno-pic -c main.c -o main.o || fail "compile main"
clang++ -O0 -fno-pic -fno-exceptions -c g.cc -o g.o || fail "compile g"
f_version 'extern int lib_a; int f(void) { return lib_a + 1; }' 0

in_place() {
  case "$r_err" in
    *"cannot perform incremental link"* | *"linking with --incremental-full"*)
      fail "$1: not in place: $r_err" ;;
  esac
}
link() {
  run_capture r clang -no-pie --ld-path="$QUARN" -Wl,-z,norelro,--incremental main.o g.o f.o \
    libv.so -Wl,-rpath,"$PWD" -o prog
}
# Name, type, address, offset and size of every section, in header order;
# the size of the dynamic relocations left out.
headers() {
  llvm-readelf -S --wide prog | awk '/^ *\[ *[0-9]+\]/ {
    sub(/^ *\[ *[0-9]+\] */, ""); print $1, $2, $3, $4, ($1 == ".rela.dyn" ? "-" : $5) }'
}
section_address() {
  local h
  h=$(headers)
  awk -v n="$1" '$1 == n { print $3 }' <<< "$h"
}

link
expect_eq "full link ($r_err)" 0 "$r_status"
capture out ./prog
expect_eq "full program" "12" "$out"
capture before headers
# The incremental data's strings with their offsets, up to the C library's
# own inputs (an archive that its linker script names comes back later in
# an update than the link that wrote it met it).
strings_of() {
  local dump
  dump=$(llvm-readelf --string-dump=.norv_incremental_strtab prog)
  awk '$3 ~ /libc_nonshared|ld-linux/ { exit } { print }' <<< "$dump"
}
capture strings_before strings_of
first=$(awk 'NR == 2 { print $1 }' <<< "$before")
expect_eq "the interpreter is the first section" ".interp" "$first"
plt_before=$(section_address .rela.plt)
inode=$(stat -c %i prog)

f_version 'extern int lib_a; int f(void) { return lib_a * 3; }' 1
link
expect_eq "first update ($r_err)" 0 "$r_status"
in_place "first update"
expect_eq "first update: same inode" "$inode" "$(stat -c %i prog)"
capture out ./prog
expect_eq "first update runs" "33" "$out"
capture after headers
# The tail's contents change, not the headers of the sections it holds.
expect_eq "first update keeps the section headers" "$before" "$after"
# The unchanged objects' names come back in the order the full link met
# them (a group's signature before its sections' names): their strings
# keep their offsets.
expect_eq "first update keeps the incremental string table" "$strings_before" "$(strings_of)"

# One more dynamic symbol and relocation.
f_version 'extern int lib_a, lib_b; int f(void) { return lib_a + lib_b * 100; }' 2
link
case "$r_err" in
  *"out of patch space"*) expect_eq "second update refused with status 2" 2 "$r_status" ;;
  *)
    expect_eq "second update ($r_err)" 0 "$r_status"
    in_place "second update"
    expect_eq "second update: same inode" "$inode" "$(stat -c %i prog)"
    capture relocs llvm-readelf -r prog
    expect_contains "the new relocation" "lib_b" "$relocs"
    expect_eq "the PLT relocations keep their place" "$plt_before" "$(section_address .rela.plt)"
    capture out ./prog
    expect_eq "second update runs" "2211" "$out"
    ;;
esac
