# Two updates in a row, each after a different object changed, the first
# with one more relocation against a global of another object (so that the
# records of every object after it move). After each, the program runs, and
# the incremental data read back (inputs, section records, global records
# with their relocation counts, symbol chains, GOT and PLT owners) and the
# symbol table are what a full incremental link of the same objects writes.
source "$QUARN_E2E_LIB"
require_tools clang llvm-readelf python3

write_file main.c <<'C'
#include <stdio.h>
extern int a_fn(int);
extern int b_fn(int);
extern int a_data, b_data;
int main(void) { printf("%d %d\n", a_fn(1) + b_fn(2), a_data + b_data); return 0; }
C
# A version of a.c: K its constant; MORE adds a second read of b_data.
a_version() {
  cat > a.c <<C
extern int b_data;
int a_data = $1;
static int a_counter;
__attribute__((noinline)) static int a_static(int x) { return x + a_counter++; }
int a_fn(int x) { return a_static(x) + b_data${2:+ + b_data * 2} + $1; }
C
}
b_version() {
  cat > b.c <<C
#include <unistd.h>
extern int a_data;
extern int a_fn(int);
int b_data = $1;
int (*b_ptr)(int) = a_fn;
__attribute__((noinline)) static int b_static(int x) { return x * $1; }
int b_fn(int x) { return b_static(x) + a_data + (getpid() > 0) + (b_ptr != 0) - 1; }
C
}
CFLAGS="-O1 -fno-pic -fno-asynchronous-unwind-tables"
compile() { clang $CFLAGS -c "$1.c" -o "$1.o" || fail "compile $1"; }
a_version 5
b_version 7
for s in main a b; do compile $s; done

link() {
  run_capture r clang -no-pie --ld-path="$QUARN" -Wl,-z,norelro,"$1" main.o a.o b.o -o "$2"
  expect_eq "$1 $2 status ($r_err)" 0 "$r_status"
}
FALLBACK="the link might take longer: cannot perform incremental link:"
# The incremental data as the dumper reads it, less the recorded command
# line (it names the output). The inputs that the C library's script names
# are compared as a set: an update takes its archive again after the
# shared libraries, where the full link met it between them.
data_of() {
  capture dump_out python3 "$QUARN_SOURCE_DIR/tests/linker/incremental/incremental_dump.py" "$1"
  grep -v -e '^command line ' -e '^  names ' <<< "$dump_out"
  grep '^  names ' <<< "$dump_out" | sort
}
# Every symbol but its value: a.o grows, so a full link packs what follows
# it closer than the updates, which keep their places.
rows_of() {
  capture rows_out python3 "$QUARN_SOURCE_DIR/tests/linker/incremental/symtab_rows.py" "$1"
  awk '{ $NF = ""; print }' <<< "$rows_out"
}

link --incremental prog
capture out ./prog
# a_fn(1) = 1 + 7 + 5, b_fn(2) = 14 + 5 + 1.
expect_eq "full link runs" "33 12" "$out"
inode=$(stat -c %i prog)

check_update() {
  local n=$1 expected=$2
  link --incremental prog
  case "$r_err" in
    *"$FALLBACK"* | *"linking with --incremental-full"*) fail "update $n: not in place: $r_err" ;;
  esac
  expect_eq "update $n: same inode" "$inode" "$(stat -c %i prog)"
  capture out ./prog
  expect_eq "update $n runs" "$expected" "$out"
  link --incremental-full fresh
  local updated fresh
  updated=$(data_of prog)
  fresh=$(data_of fresh)
  expect_contains "update $n: a chain through both objects" "chain b_data records 2" "$updated"
  expect_eq "update $n: incremental data as a full link's" "$fresh" "$updated"
  expect_eq "update $n: symbols as a full link's" "$(rows_of fresh)" "$(rows_of prog)"
}

# a.o changes and reads b_data once more: b.o's records come later.
a_version 6 more
compile a
touch -d "+1 minutes" a.o
check_update 1 "$((1 + 7 + 14 + 6 + 14 + 6 + 1)) 13"

# Then b.o changes: a.o, rebuilt from the data the first update wrote, stays.
b_version 9
compile b
touch -d "+2 minutes" b.o
check_update 2 "$((1 + 9 + 18 + 6 + 18 + 6 + 1)) 15"
