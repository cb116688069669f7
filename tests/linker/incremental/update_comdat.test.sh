# COMDAT groups in updates: a group that an unchanged object kept stays
# kept, and a changed object's copy of it is dropped; a changed object that
# comes first and now brings a group an unchanged object kept would put
# two copies in the output, so the update is refused with the group's name
# and the previous output is left as it was.
source "$QUARN_E2E_LIB"

write_file shared.h <<'C'
__attribute__((noinline)) inline int twice(int x) { return 2 * x; }
C
write_file keeper.cc <<'C'
#include "shared.h"
int keeper(int x) { return twice(x) + 1; }
C
write_file main.cc <<'C'
#include <cstdio>
int keeper(int);
int other(int);
int main() { std::printf("%d %d\n", keeper(5), other(5)); return 0; }
C
other_plain() {
  write_file other.cc <<'C'
int other(int x) { return x + 100; }
C
}
other_inline() {
  write_file other.cc <<'C'
#include "shared.h"
int other(int x) { return twice(x) + 200; }
C
}
CXXFLAGS="-O1 -fno-pic -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables"
compile() { clang++ $CXXFLAGS -c "$1.cc" -o "$1.o" || fail "compile $1"; }
other_plain
for s in main keeper other; do compile $s; done

FALLBACK="the link might take longer: cannot perform incremental link:"
# ORDER names the objects in command-line order; the C driver links no
# C++ library, which these objects do not need.
link() {
  local words
  words=$(clang -### -no-pie --ld-path="$QUARN" -Wl,-z,norelro "$@" -o prog 2>&1 | tail -n 1)
  eval "run_capture r $words"
}

# keeper.o comes first: it keeps the group, and the changed other.o's copy
# is dropped; the update is in place.
link -Wl,--incremental main.o keeper.o other.o
expect_eq "first link ($r_err)" 0 "$r_status"
capture out ./prog
expect_eq "first program" "11 105" "$out"
inode=$(stat -c %i prog)
other_inline
compile other
touch -d '+1 minute' other.o
link -Wl,--incremental main.o keeper.o other.o
expect_eq "kept group status ($r_err)" 0 "$r_status"
case "$r_err" in *"$FALLBACK"* | *"--incremental-full"*) fail "not in place: $r_err" ;; esac
expect_eq "kept group: same inode" "$inode" "$(stat -c %i prog)"
capture out ./prog
expect_eq "kept group runs" "11 210" "$out"
capture syms llvm-readelf -s prog
expect_eq "one copy of the inline function" 1 "$(grep -c ' _Z5twicei$' <<< "$syms")"

# other.o comes first and now brings the group that the unchanged keeper.o
# kept: refused, the previous output stays.
other_plain
compile other
link -Wl,--incremental-full main.o other.o keeper.o
expect_eq "second full link ($r_err)" 0 "$r_status"
capture out ./prog
expect_eq "second program" "11 105" "$out"
before=$(md5sum < prog)
other_inline
compile other
touch -d '+2 minutes' other.o
link -Wl,--incremental-update main.o other.o keeper.o
expect_eq "twice status ($r_err)" 1 "$r_status"
expect_contains "twice reported" \
  "keeper.o: COMDAT group _Z5twicei included twice in incremental link" "$r_err"
expect_eq "twice keeps the output" "$before" "$(md5sum < prog)"
capture out ./prog
expect_eq "twice: previous output runs" "11 105" "$out"
