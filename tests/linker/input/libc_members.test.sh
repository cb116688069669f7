# Member selection over the real armhf C library: a small static program
# pulls exactly the members its references need, each for the symbol the
# link map names, in the order of the archive's symbol index, and the group
# rescan finds the helper-library members that the C library itself needs.
source "$QUARN_E2E_LIB"

LIBC_A=$ARM_SYSROOT/lib/libc.a
[ -f "$LIBC_A" ] || fail "no $LIBC_A"
[ -n "$ARM_GCC_DIR" ] || fail "no armhf gcc directory"

write_file prog.c <<'C'
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static __thread int counter = 5;

int main(int argc, char** argv)
{
  (void)argv;
  char* buf = malloc(64);
  if (buf == NULL)
    return 2;
  strcpy(buf, "selected");
  counter += argc;
  printf("%s %zu %d\n", buf, strlen(buf), counter);
  free(buf);
  return 0;
}
C
compile_arm prog.o prog.c -march=armv7-a

objects=("$ARM_SYSROOT/lib/crt1.o" "$ARM_SYSROOT/lib/crti.o" "$ARM_GCC_DIR/crtbeginT.o" prog.o)
archives=("$ARM_GCC_DIR/libgcc.a" "$ARM_GCC_DIR/libgcc_eh.a" "$LIBC_A")
run_capture link "$QUARN" -static -Map prog.map -o prog "${objects[@]}" \
  --start-group "${archives[@]}" --end-group "$ARM_GCC_DIR/crtend.o" "$ARM_SYSROOT/lib/crtn.o"
expect_eq "link status ($link_err)" 0 "$link_status"
[ -f prog.map ] || fail "no link map"
run_capture run run_arm ./prog
expect_eq "exit status ($run_err)" 0 "$run_status"
expect_eq "output" "selected 8 6" "$run_out"

# "member|file (symbol)" per included member, in map order. A member name
# longer than the first column puts the reason on the next line.
awk '
  /^Archive member included/ { inside = 1; next }
  inside && /^$/ { if (seen) exit; next }
  inside {
    seen = 1
    if ($0 ~ /^[^ ]/) {
      member = $1
      rest = substr($0, length($1) + 1)
      sub(/^ +/, "", rest)
      if (rest != "") { print member "|" rest; member = "" }
    } else {
      sub(/^ +/, "", $0)
      print member "|" $0
      member = ""
    }
  }' prog.map > members.txt
[ -s members.txt ] || fail "the link map lists no archive members"
short() { sed "s#$ARM_SYSROOT/lib/##g; s#$ARM_GCC_DIR/##g" "$@"; }

# Members the program's own references pull, each for its symbol.
while IFS= read -r want; do
  grep -qxF "$want" <(short members.txt) || fail "missing [$want] in: $(short members.txt | head -50)"
done <<'EXPECTED'
libc.a(libc-start.o)|crt1.o (__libc_start_main)
libc.a(printf.o)|prog.o (printf)
libc.a(vfprintf-internal.o)|libc.a(printf.o) (__vfprintf_internal)
libc.a(malloc.o)|prog.o (malloc)
libc.a(strlen.o)|prog.o (strlen)
libc.a(exit.o)|libc.a(libc-start.o) (exit)
EXPECTED
expect_eq "first member" "libc.a(libc-start.o)|crt1.o (__libc_start_main)" "$(short members.txt | sed -n 1p)"

# Nothing the program does not need.
llvm-ar t "$LIBC_A" > archive_members.txt || fail "llvm-ar could not list $LIBC_A"
for unwanted in getaddrinfo.o regex.o glob.o getpwnam.o fnmatch.o; do
  grep -qxF "$unwanted" archive_members.txt || fail "$unwanted is not a member of $LIBC_A"
  if grep -qF "libc.a($unwanted)|" members.txt; then
    fail "unneeded member included: $(grep -F "libc.a($unwanted)|" members.txt)"
  fi
done
duplicates=$(cut -d'|' -f1 members.txt | sort | uniq -d)
expect_eq "members included twice" "" "$duplicates"

# Every reason is sound: the referring file was already in the link, refers
# to the symbol, and the member defines it.
llvm-readelf -s --wide "${objects[@]}" "${archives[@]}" > symbols.txt \
  || fail "llvm-readelf could not read the inputs"
problems=$(awk -F'|' -v objects="${objects[*]}" '
  FNR == NR {
    if ($0 ~ /^File: /) { file = substr($0, 7); next }
    if (NF < 8 || $1 !~ /^ *[0-9]+:$/) next
    if ($5 != "GLOBAL" && $5 != "WEAK") next
    if ($7 == "UND") undefined[file, $8] = 1; else defined[file, $8] = 1
    next
  }
  FNR == 1 { n = split(objects, list, " "); for (i = 1; i <= n; i++) loaded[list[i]] = 1 }
  {
    member = $1
    reason = $2
    if (!match(reason, / \([^ ]+\)$/)) { print "bad reason: " $0; next }
    referrer = substr(reason, 1, RSTART - 1)
    symbol = substr(reason, RSTART + 2, RLENGTH - 3)
    if (!(referrer in loaded)) print "referrer not yet loaded: " $0
    if (!((referrer, symbol) in undefined)) print "referrer does not refer to the symbol: " $0
    if (!((member, symbol) in defined)) print "member does not define the symbol: " $0
    loaded[member] = 1
  }' FS=' ' symbols.txt FS='|' members.txt)
expect_eq "unsound selections" "" "$problems"

# The first scan of the C library is one pass in index order for symbols the
# objects leave undefined, so the members they pull follow archive order.
awk '{ print NR "\t" $0 }' archive_members.txt > order.txt
out_of_order=$(short members.txt | awk -F'|' '
  FNR == NR { split($0, f, "\t"); position[f[2]] = f[1]; next }
  $1 ~ /^libc\.a\(/ && $2 ~ /^(crt1|crti|crtbeginT|prog)\.o / {
    name = substr($1, 8, length($1) - 8)
    if (!(name in position)) { print "not in the archive: " $0; next }
    if (position[name] + 0 < last) print "out of order: " $0
    last = position[name] + 0
  }' order.txt -)
expect_eq "index order" "" "$out_of_order"

# The helper libraries come before the C library inside the group, and no
# object needs them directly: their members come from the group's rescan,
# for references of C-library members.
first_helper=$(short members.txt | grep -m 1 '^libgcc' || true)
[ -n "$first_helper" ] || fail "no member of libgcc.a or libgcc_eh.a was included"
expect_contains "rescan reason" "|libc.a(" "$first_helper"
