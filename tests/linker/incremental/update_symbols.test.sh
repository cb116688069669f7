# The symbol table after in-place updates: a program whose unchanged object
# defines global, weak, hidden, protected, TLS and local symbols (and refers
# to a weak symbol nobody defines) is updated twice in a row after another
# object changes. Each update runs, stays in place, writes a .symtab that
# reads cleanly (locals before its sh_info, names inside .strtab), and has
# every symbol with the binding, type, visibility, size, section and value
# that a full link of the same objects gives it; the hidden symbols stay
# local. Only the changed object's own symbols may move. Three more
# unchanged objects share globals that resolve in command-line order: a
# weak definition before the strong one, two weak definitions (the first
# stays) and a variable that one of them refers to as hidden. Every name an
# update keeps keeps its place in .strtab, and the changed object's new
# global name is readable there.
source "$QUARN_E2E_LIB"
require_tools clang llvm-readelf python3

write_file keep.c <<'C'
#include <stdio.h>
int keep_data = 7;
const char keep_text[] = "kept";
__thread int keep_tls = 3;
__attribute__((weak)) int keep_weak(int x) { return x + 1; }
__attribute__((visibility("hidden"))) int keep_hidden(int x) { return x * 2; }
__attribute__((visibility("protected"))) int keep_protected = 11;
extern int nobody_defines(int) __attribute__((weak));
static int keep_counter;
__attribute__((noinline)) static int keep_static(int x) { return x + keep_counter++; }
int keep_fn(int x)
{
  if (nobody_defines)
    return -1;
  return keep_static(x) + keep_hidden(x) + keep_weak(x) + keep_tls + keep_protected;
}
C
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
extern int keep_fn(int);
extern int keep_data;
extern int chg_fn(int);
extern int chg_data;
extern int use1(void), use3(void), pick(void), late(void);
int main(void)
{
  printf("%d %d %d %d\n", keep_fn(1), keep_data, chg_fn(2), chg_data);
  printf("%d %d %d %d\n", use1(), use3(), pick(), late());
  return 0;
}
C
# Versions of one size, so that a full link lays every other object out as
# the first link did.
chg_version() {
  cat > chg.c <<C
extern int keep_data;
int chg_data = $1;
int chg_extra_$1 = 1;
__attribute__((noinline)) static int chg_static(int x) { return x + $1; }
int chg_fn(int x) { return chg_static(x) + keep_data; }
C
}
CFLAGS="-O1 -fno-pic -fno-asynchronous-unwind-tables"
compile() { clang $CFLAGS -c "$1.c" -o "$1.o" || fail "compile $1"; }
chg_version 10
for s in keep main chg w1 s2 w3; do compile $s; done

link() {
  run_capture r clang -no-pie --ld-path="$QUARN" -Wl,-z,norelro,"$1" main.o keep.o w1.o s2.o \
    w3.o chg.o -o "$2"
  expect_eq "$1 $2 status ($r_err)" 0 "$r_status"
}
FALLBACK="the link might take longer: cannot perform incremental link:"
rows() {
  capture rows_out python3 "$QUARN_SOURCE_DIR/tests/linker/incremental/symtab_rows.py" "$1" \
    chg_fn chg_data chg_static "chg_extra_$k"
  echo "$rows_out"
}

link --incremental prog
capture out ./prog
# keep_fn(1): 1 + 0 + 2 + 2 + 3 + 11; chg_fn(2): 2 + 10 + 7.
expect_eq "first program" "19 7 19 10
42 25 2 5" "$out"
inode=$(stat -c %i prog)
name_offsets() {
  capture offsets_out python3 "$QUARN_SOURCE_DIR/tests/linker/incremental/symbol_name_offsets.py" \
    "$1"
  echo "$offsets_out"
}
k=10

n=0
for step in 1 2; do
  n=$((n + 1))
  before=$(name_offsets prog)
  old_extra=chg_extra_$((k))
  chg_version "$((k + 10))"
  k=$((k + 10))
  compile chg
  touch -d "+$n minutes" chg.o
  link --incremental prog
  case "$r_err" in
    *"$FALLBACK"* | *"linking with --incremental-full"*) fail "update $n: not in place: $r_err" ;;
  esac
  expect_eq "update $n: same inode" "$inode" "$(stat -c %i prog)"
  capture out ./prog
  expect_eq "update $n runs" "19 7 $((9 + k)) $k
42 25 2 5" "$out"
  capture readelf_out llvm-readelf -s prog
  [ -z "$capture_err" ] || fail "update $n: llvm-readelf complains: $capture_err"
  expect_contains "update $n: new name readable" " chg_extra_$k" "$readelf_out"
  after=$(name_offsets prog)
  # Names on both sides, each with all its offsets: the update's are the
  # previous ones.
  kept=$(grep -v "^strtab size " <<< "$before" | grep -v "^$old_extra ")
  expect_eq "update $n: names kept at their offsets" "$kept" \
    "$(grep -Fx -f <(cat <<< "$kept") <<< "$after")"

  link --incremental-full full
  updated=$(rows prog)
  fresh=$(rows full)
  expect_eq "update $n: symbols as a full link's" "$fresh" "$updated"
  expect_contains "update $n: hidden made local" "keep_hidden LOCAL 2 HIDDEN" "$updated"
  expect_contains "update $n: static kept" "keep_static LOCAL 2 DEFAULT" "$updated"
  expect_contains "update $n: weak kept" "keep_weak WEAK 2 DEFAULT" "$updated"
  expect_contains "update $n: protected kept" "keep_protected GLOBAL 1 PROTECTED" "$updated"
  expect_contains "update $n: TLS kept" "keep_tls GLOBAL 6 DEFAULT" "$updated"
  expect_contains "update $n: weak reference kept" "nobody_defines WEAK 0 DEFAULT 0 0 0" "$updated"
  expect_contains "update $n: changed static present" "chg_static LOCAL 2 DEFAULT" "$updated"
  expect_contains "update $n: strong definition wins" "pick GLOBAL 2 DEFAULT" "$updated"
  expect_contains "update $n: first weak definition stays" "late WEAK 2 DEFAULT" "$updated"
  expect_contains "update $n: hidden reference makes it local" "shared_val LOCAL 1 HIDDEN" \
    "$updated"
done
