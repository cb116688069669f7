# A dynamic x86-64 program against the host's C library (through its
# linker scripts, archives and shared libraries) is updated in place after
# one source file changes, several times in a row: no fallback, the same
# inode, the unchanged objects' bytes where they were, the PLT entries and
# the copied stdout kept, and the program prints the new result. A changed
# archive member is taken in place too; a call that needs a new PLT entry
# stops with status 2 and leaves the previous output as it was.
source "$QUARN_E2E_LIB"

write_file main.c <<'C'
#include <stdio.h>
extern int f(int);
extern int g(int);
extern int h(int);
int main(void) { fprintf(stdout, "f %d g %d h %d\n", f(1), g(2), h(3)); return 0; }
C
write_file g.c <<'C'
int g(int x) { return x * 100; }
/* Room: the patch space of a section is a share of its size. */
void filler(void) { __asm__ volatile(".fill 8192,1,0x90"); }
const char g_table[512] = "g";
int gv0, gv1, gv2, gv3, gv4, gv5, gv6, gv7, gv8, gv9;
int gv10, gv11, gv12, gv13, gv14, gv15, gv16, gv17, gv18, gv19;
C
write_file unused.c <<'C'
int never_called(void) { return 5; }
C
f_version() {
  printf 'extern int g(int);\nint f(int x) { return %s; }\n' "$1" > f.c
}
h_version() {
  printf 'int h(int x) { return x + %s; }\n' "$1" > h.c
}
CFLAGS="-O1 -fno-pic -fno-asynchronous-unwind-tables"
compile() { clang $CFLAGS -c "$1.c" -o "$1.o" || fail "compile $1"; }
f_version "x + 1"
h_version 10
for s in main g f h; do compile $s; done
# Without a .comment: the member taken later must fit the patch space.
clang $CFLAGS -fno-ident -c unused.c -o unused.o || fail "compile unused"
llvm-ar rcs libh.a h.o unused.o
# A shared library of functions with long names, which the program does not
# call at first.
{
  for k in 0 1 2 3 4 5 6 7 8 9; do
    printf 'int wide_%s_%d(int x) { return x + %d; }\n' "$(printf 'n%.0s' {1..400})" $k $k
  done
} > wide.c
clang -fpic -O1 -c wide.c -o wide.o || fail "compile wide"
clang -shared --ld-path="$QUARN" wide.o -o libwide.so || fail "link libwide.so"

FALLBACK="the link might take longer: cannot perform incremental link:"
expect_in_place() {
  case "$r_err" in
    *"$FALLBACK"* | *"linking with --incremental-full"*) fail "$1: not in place: $r_err" ;;
  esac
}
# Through the compiler driver, which also names the C library's scripts,
# archives and shared libraries. Every link writes a map.
clang_link() {
  run_capture r clang -no-pie --ld-path="$QUARN" -Wl,-z,norelro,-Map,prog.map "$@" main.o f.o g.o \
    libh.a libwide.so -Wl,-rpath,"$PWD" -o prog
}
# The same link run directly: the driver would remove the output of a
# failed link, and the tests of failures check that it stays.
direct_link() {
  local words
  words=$(clang -### -no-pie --ld-path="$QUARN" -Wl,-z,norelro,-Map,prog.map "$@" main.o f.o g.o libh.a \
            libwide.so -Wl,-rpath,"$PWD" -o prog 2>&1 | tail -n 1)
  eval "run_capture r $words"
}

# The file offset of SYMBOL's first byte and its size.
symbol_place() { python3 "$QUARN_SOURCE_DIR/tests/linker/incremental/symbol_place.py" prog "$1"; }
bytes_at() { python3 -c "import sys; d=open('prog','rb').read(); o,n=int(sys.argv[1]),int(sys.argv[2]); print(d[o:o+n].hex())" "$@"; }
# "offset bytes" of SYMBOL, to compare across updates.
placed_bytes() {
  local off size
  read -r off size <<< "$(symbol_place "$1")"
  [ -n "$off" ] || fail "$1 not found"
  echo "$off $(bytes_at "$off" "$size")"
}

clang_link -Wl,--incremental
expect_eq "first link ($r_err)" 0 "$r_status"
expect_contains "first link is full" "linking with --incremental-full" "$r_err"
capture out ./prog
expect_eq "first program" "f 2 g 200 h 13" "$out"
inode=$(stat -c %i prog)
g_before=$(placed_bytes g)
main_before=$(placed_bytes main)
capture relocs llvm-readelf -r prog
expect_contains "stdout is copied" "R_X86_64_COPY" "$relocs"

# Several edits of f.c in a row, each updated in place.
n=0
for body in "x + 2" "g(x) + 7" "x * 1000"; do
  n=$((n + 1))
  f_version "$body"
  compile f
  touch -d "+$n minutes" f.o
  clang_link -Wl,--incremental
  expect_eq "update $n status ($r_err)" 0 "$r_status"
  expect_in_place "update $n"
  expect_eq "update $n: same inode" "$inode" "$(stat -c %i prog)"
  expect_eq "update $n: g stays" "$g_before" "$(placed_bytes g)"
  expect_eq "update $n: main stays" "$main_before" "$(placed_bytes main)"
done
capture out ./prog
expect_eq "after the updates" "f 1000 g 200 h 13" "$out"
capture relocs llvm-readelf -r --dyn-syms prog
expect_contains "stdout still copied" "R_X86_64_COPY" "$relocs"
expect_contains "imports keep their versions" "printf@GLIBC_2" "$relocs"

# The direct link and a map of the update.
f_version "x - 1"
compile f
touch -d "+10 minutes" f.o
rm -f prog.map
direct_link -Wl,--incremental
expect_eq "direct update status ($r_err)" 0 "$r_status"
expect_in_place "direct update"
expect_eq "direct update: same inode" "$inode" "$(stat -c %i prog)"
capture out ./prog
expect_eq "direct update runs" "f 0 g 200 h 13" "$out"
[ -s prog.map ] || fail "no map of the update"
expect_contains "map names the re-read object" "f.o" "$(cat prog.map)"
expect_contains "map names the kept object" "g.o" "$(cat prog.map)"

# A changed archive member: the archive is read anew, in place.
h_version 50
compile h
llvm-ar rcs libh.a h.o unused.o
touch -d "+11 minutes" libh.a
clang_link -Wl,--incremental
expect_eq "archive update status ($r_err)" 0 "$r_status"
expect_in_place "archive update"
expect_eq "archive update: same inode" "$inode" "$(stat -c %i prog)"
capture out ./prog
expect_eq "archive update runs" "f 0 g 200 h 53" "$out"
expect_eq "archive update: g stays" "$g_before" "$(placed_bytes g)"

# A changed object that calls what the archive offered but nobody took:
# the archive is read again for it, still in place.
printf 'extern int never_called(void);\nint f(int x) { return x + never_called(); }\n' > f.c
compile f
touch -d "+11 minutes" f.o
clang_link -Wl,--incremental
expect_eq "unused member status ($r_err)" 0 "$r_status"
expect_in_place "unused member"
expect_eq "unused member: same inode" "$inode" "$(stat -c %i prog)"
capture out ./prog
expect_eq "unused member runs" "f 6 g 200 h 53" "$out"
expect_eq "unused member: g stays" "$g_before" "$(placed_bytes g)"
# And the next update, with the archive recorded twice, still works.
f_version "x + 4"
compile f
touch -d "+11 minutes 30 seconds" f.o
clang_link -Wl,--incremental
expect_eq "after unused member status ($r_err)" 0 "$r_status"
expect_in_place "after unused member"
capture out ./prog
expect_eq "after unused member runs" "f 5 g 200 h 53" "$out"

# A file put back with an older time stamp counts as changed: the old
# code must not stay.
f_version "x + 1"
compile f
touch -d "2001-01-01" f.o
clang_link -Wl,--incremental-update
expect_eq "older file status ($r_err)" 0 "$r_status"
capture out ./prog
expect_eq "older file is read" "f 2 g 200 h 53" "$out"

# A change that needs more GOT or PLT entries than the spare ones that the
# full link left:
# status 2, and the previous output still runs as it did.
before=$(md5sum < prog)
expect_no_room() {
  local what=$1 reason=$2 mode
  for mode in --incremental --incremental-update; do
    direct_link -Wl,$mode
    expect_eq "$what $mode status ($r_err)" 2 "$r_status"
    expect_contains "$what $mode reason" "$reason; relink with --incremental-full" "$r_err"
    expect_eq "$what $mode keeps the output" "$before" "$(md5sum < prog)"
    capture out ./prog
    expect_eq "$what $mode previous output still runs" "f 2 g 200 h 53" "$out"
  done
}
{
  echo 'extern int gv0, gv1, gv2, gv3, gv4, gv5, gv6, gv7, gv8, gv9;'
  echo 'extern int gv10, gv11, gv12, gv13, gv14, gv15, gv16, gv17, gv18, gv19;'
  echo 'int f(int x) { return x + gv0 + gv1 + gv2 + gv3 + gv4 + gv5 + gv6 + gv7 + gv8 + gv9'
  echo '  + gv10 + gv11 + gv12 + gv13 + gv14 + gv15 + gv16 + gv17 + gv18 + gv19; }'
} > f.c
clang ${CFLAGS/-fno-pic/-fpic} -c f.c -o f.o || fail "compile f"
touch -d "+12 minutes" f.o
expect_no_room "many new GOT entries" "out of patch space (GOT)"
# More new library calls than the spare PLT entries of the full link.
{
  echo '#include <stdlib.h>'
  echo '#include <string.h>'
  echo '#include <ctype.h>'
  echo '#include <unistd.h>'
  echo 'int f(int x) {'
  echo '  char b[32]; long s = x;'
  for call in 'abs(x)' 'labs(x)' 'atoi("1")' 'atol("1")' 'strtol("1", 0, 10)' \
              'strtoul("1", 0, 10)' 'toupper(x)' 'tolower(x)' 'isalpha(x)' 'rand()' \
              'strcmp(b, "a")' 'strncmp(b, "a", 1)' 'strchr(b, 1) != 0' 'strrchr(b, 1) != 0' \
              'strspn(b, "a")' 'strcspn(b, "a")' 'memcmp(b, "a", 1)' 'memchr(b, 1, 1) != 0' \
              'strnlen(b, 2)' 'atoll("1")' 'getpid()' 'getppid()' 'isatty(0)' \
              '(getenv("X") != 0)' 'random()' 'strtoll("1", 0, 10)'; do
    echo "  s += $call;"
  done
  echo '  return (int)s; }'
} > f.c
clang $CFLAGS -fno-builtin -c f.c -o f.o || fail "compile f"
touch -d "+13 minutes" f.o
expect_no_room "many new PLT entries" "out of patch space (PLT)"

# Calls of ten functions whose names fill more than the room the full link
# left in the dynamic tables: status 2 naming the table.
long=$(printf 'n%.0s' {1..400})
{
  for k in 0 1 2 3 4 5 6 7 8 9; do echo "int wide_${long}_$k(int);"; done
  echo 'int f(int x) { return x'
  for k in 0 1 2 3 4 5 6 7 8 9; do echo "  + wide_${long}_$k(x)"; done
  echo '  ; }'
} > f.c
compile f
touch -d "+13 minutes 30 seconds" f.o
expect_no_room "long new imports" "out of patch space for section .dynstr"

# One new library call takes a spare PLT entry: in place.
printf '#include <stdio.h>\nint f(int x) { puts("in f"); return x; }\n' > f.c
compile f
touch -d "+14 minutes" f.o
clang_link -Wl,--incremental
expect_eq "new PLT entry status ($r_err)" 0 "$r_status"
expect_in_place "new PLT entry"
expect_eq "new PLT entry: same inode" "$inode" "$(stat -c %i prog)"
capture out ./prog
expect_eq "new PLT entry runs" "in f
f 1 g 200 h 53" "$out"
capture relocs llvm-readelf -r prog
expect_contains "the new call's slot" "puts@GLIBC_2" "$relocs"
printf '#include <stdio.h>\nint f(int x) { puts("in f, again"); return x * 3; }\n' > f.c
compile f
touch -d "+15 minutes" f.o
clang_link -Wl,--incremental
expect_eq "second update with the new call ($r_err)" 0 "$r_status"
expect_in_place "second update with the new call"
expect_eq "second update with the new call: same inode" "$inode" "$(stat -c %i prog)"
capture out ./prog
expect_eq "second update with the new call runs" "in f, again
f 3 g 200 h 53" "$out"

# A new reference through the GOT takes a spare slot: in place.
printf 'extern const char g_table[];\nint f(int x) { return x + g_table[0]; }\n' > f.c
clang ${CFLAGS/-fno-pic/-fpic} -c f.c -o f.o || fail "compile f"
touch -d "+16 minutes" f.o
clang_link -Wl,--incremental
expect_eq "new GOT entry status ($r_err)" 0 "$r_status"
expect_in_place "new GOT entry"
expect_eq "new GOT entry: same inode" "$inode" "$(stat -c %i prog)"
capture out ./prog
expect_eq "new GOT entry runs" "f 104 g 200 h 53" "$out"
