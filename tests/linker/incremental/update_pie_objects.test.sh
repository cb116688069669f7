# In-place updates of programs built from objects compiled as the compiler
# does by default (position-independent code): an unchanged object reads
# globals through the GOT and thread-local variables through the
# initial-exec model (with -fPIC: general and local dynamic), which the
# first link turned into direct accesses. The changed object then
# reorders its globals and its thread-local variables. Each update stays
# in place and the program prints what a fresh full link of the same
# objects prints, and what ld.lld's link prints; a second update back to
# the first version does too. The same holds for a static program without
# the C library that sets up its own thread pointer. An update after which
# a rewritten access would need a GOT entry asks for a full link.
source "$QUARN_E2E_LIB"
source "$QUARN_SOURCE_DIR/tests/linker/incremental/update_checks.sh"
require_tools clang llvm-readelf llvm-objdump ld.lld

write_file keep.c <<'C'
#include <stdio.h>
extern int counter, other;
extern __thread int tls_a, tls_b;
extern __thread int tls_h __attribute__((visibility("hidden")));
/* The address of a thread-local variable: addq foo@gottpoff(%rip). */
__attribute__((noinline)) int *where_b(void) { return &tls_b; }
void show(void)
{
  printf("%d %d %d %d %d %d\n", counter, other, tls_a, tls_b, tls_h, *where_b());
  counter += 10;
  tls_b += 100;
  tls_h++;
}
C
write_file main.c <<'C'
extern void show(void);
int main(void) { show(); show(); return 0; }
C
# Two versions of one size: the same names, other values and another order.
make_version() {
  if [ "$1" = 1 ]; then
    write_file chg.c <<'C'
int counter = 5;
int other = 7;
int pad[4] = { 1, 2, 3, 4 };
__thread int tls_a = 1;
__thread int tls_b = 2;
__attribute__((visibility("hidden"))) __thread int tls_h = 3;
__thread int tls_pad = 4;
C
  else
    write_file chg.c <<'C'
int pad[4] = { 1, 2, 3, 4 };
int other = 8;
int counter = 6;
__thread int tls_pad = 4;
__thread int tls_b = 20;
__attribute__((visibility("hidden"))) __thread int tls_h = 30;
__thread int tls_a = 10;
C
  fi
  clang -O1 -c chg.c -o chg.o || fail "compile chg"
}
expected() {
  if [ "$1" = 1 ]; then printf '5 7 1 2 3 2\n15 7 1 102 4 102'; else printf '6 8 10 20 30 20\n16 8 10 120 31 120'; fi
}
run_prog() { capture "$1" "./$2"; }

# The premise: these objects reach the globals through the GOT and the
# thread-local variables through sequences that a link rewrites.
# expect_reloc OBJECT TYPE SYMBOL: OBJECT has a relocation of TYPE against SYMBOL.
expect_reloc() {
  local relocs
  capture relocs llvm-objdump -r "$1"
  grep -qE "R_X86_64_$2 +$3([-+]|\$)" <<< "$relocs" || fail "$1: no $2 against $3 in $relocs"
}
clang -O1 -c keep.c -o keep.o || fail "compile keep"
expect_reloc keep.o REX_GOTPCRELX counter
expect_reloc keep.o GOTTPOFF tls_a
clang -O1 -fPIC -c keep.c -o keep-pic.o || fail "compile keep -fPIC"
expect_reloc keep-pic.o TLSGD tls_a
expect_reloc keep-pic.o TLSLD tls_h
clang -O1 -c main.c -o main.o || fail "compile main"

# Incremental links make executables at fixed addresses only (-no-pie).
for keep in keep keep-pic; do
  link() {
    run_capture r clang -no-pie --ld-path="$QUARN" -Wl,-z,norelro,"$1" main.o "$keep.o" chg.o \
      -o "$2"
  }
  peer_link() { capture _ clang -no-pie -fuse-ld=lld main.o "$keep.o" chg.o -o "$1"; }
  expect_updates_follow "$keep" chg.o
done

# The same without the C library, linked directly.
dir=$QUARN_SOURCE_DIR/tests/linker/incremental
compile() {
  clang -O1 -I "$dir" -fno-stack-protector "$@" || fail "compile $*"
}
make_version() { compile -DVERSION="$1" -c "$dir/moved_tls/set.c" -o set.o; }
expected() {
  if [ "$1" = 1 ]; then echo "5 7 1 2 15 7 1 102 "; else echo "6 8 10 20 16 8 10 120 "; fi
}
link() { run_capture r "$QUARN" -static -z norelro -e _start "$1" start.o show.o set.o -o "$2"; }
peer_link() { capture _ ld.lld -static -z norelro -e _start start.o show.o set.o -o "$1"; }
for f in start show; do compile -c "$dir/moved_tls/$f.c" -o $f.o; done
expect_reloc show.o REX_GOTPCRELX counter
expect_reloc show.o GOTTPOFF tls_a
expect_updates_follow static set.o

# The changed object stops defining a thread-local variable that a shared
# library defines too: the unchanged object's access, which the first link
# made direct, now needs a GOT entry that the previous output lacks. The
# update asks for a full link, which works.
write_file lib.c <<'C'
__thread int tls_a = 100;
C
write_file use.c <<'C'
#include <stdio.h>
extern __thread int tls_a;
int main(void) { printf("%d\n", tls_a); return 0; }
C
clang -fPIC -shared -fuse-ld=lld lib.c -o libt.so || fail "link libt.so"
clang -O1 -c use.c -o use.o || fail "compile use"
write_file own.c <<'C'
__thread int tls_a = 1;
int other = 3;
C
clang -O1 -c own.c -o own.o || fail "compile own"
dlink() {
  run_capture r clang -no-pie --ld-path="$QUARN" -Wl,-z,norelro,"$1" use.o own.o ./libt.so \
    -Wl,-rpath,"$PWD" -o dprog
}
dlink --incremental
expect_eq "own definition: link ($r_err)" 0 "$r_status"
capture out ./dprog
expect_eq "own definition runs" 1 "$out"
write_file own.c <<'C'
int other = 3;
C
clang -O1 -c own.c -o own.o || fail "compile own"
touch -d '+1 minute' own.o
dlink --incremental
expect_eq "library definition: update status" 2 "$r_status"
expect_contains "library definition: full link asked for" \
  "no GOT entry for tls_a in the previous output; relink with --incremental-full" "$r_err"
dlink --incremental-full
expect_eq "library definition: full link ($r_err)" 0 "$r_status"
capture out ./dprog
expect_eq "library definition runs" 100 "$out"
