# A C++ program that throws and catches runs after a full link with
# incremental data and after an update in place: the unmerged unwind table
# still gets its search table and PT_GNU_EH_FRAME, rebuilt by the update.
# The exception type's typeinfo lives in the object that changes, so the
# unchanged one refers to it without a dynamic relocation.
source "$QUARN_E2E_LIB"
require_tools clang++

write_file err.h <<'C'
struct my_error { explicit my_error(int v) : value(v) {} virtual ~my_error(); int value; };
C
write_file main.cc <<'C'
#include <cstdio>
#include "err.h"
int thrower(int);
int main() {
  int caught = 0;
  for (int i = 0; i < 3; ++i)
    try { thrower(i); } catch (const my_error& e) { ++caught; std::printf("%d ", e.value); }
  std::printf("caught %d\n", caught);
  return 0;
}
C
# thrower_version V [EXTRA]: with EXTRA, one more function (and FDE).
thrower_version() {
  printf '#include "err.h"\nmy_error::~my_error() {}\nint thrower(int i) { if (i >= 0) throw my_error(i * 10 + %s); return i; }\n' "$1" > thr.cc
  [ -z "${2:-}" ] || echo 'int extra(volatile int x) { return x * 3; }' >> thr.cc
  clang++ -O1 -c thr.cc -o thr.o || fail "compile thr"
}
clang++ -O1 -c main.cc -o main.o || fail "compile main"
thrower_version 1 extra

FALLBACK="the link might take longer: cannot perform incremental link:"
link() {
  run_capture r clang++ -no-pie --ld-path="$QUARN" -Wl,-z,norelro,--incremental main.o thr.o -o prog
}
# The search table: PT_GNU_EH_FRAME, and one entry per FDE of the table.
check_table() {
  capture phdrs llvm-readelf -lW prog
  expect_contains "$1: PT_GNU_EH_FRAME" "GNU_EH_FRAME" "$phdrs"
  run_capture d llvm-dwarfdump --eh-frame prog
  expect_eq "$1: unwind table reads ($d_err)" 0 "$d_status"
  capture hdr llvm-objdump -s -j .eh_frame_hdr prog
  local fdes count
  fdes=$(grep -c ' FDE ' <<< "$d_out")
  # The count is the little-endian word at offset 8 of the header.
  count=$(python3 -c "import sys,re
m = re.search(r'^ [0-9a-f]+ ([0-9a-f]{8}) ([0-9a-f]{8}) ([0-9a-f]{8})', sys.stdin.read(), re.M)
print(int.from_bytes(bytes.fromhex(m.group(3)), 'little'))" <<< "$hdr")
  expect_eq "$1: one table entry per FDE" "$fdes" "$count"
  # The room after the entries is zero: an update that drops an FDE
  # leaves no stale entry behind.
  local tail
  tail=$(python3 -c "import sys,re
rows = [re.match(r'^ [0-9a-f]+ ((?:[0-9a-f]+ ?)+?)  ', l) for l in sys.stdin.read().splitlines()]
data = b''.join(bytes.fromhex(m.group(1).replace(' ', '')) for m in rows if m)
print(sum(1 for b in data[12 + 8 * $count:] if b))" <<< "$hdr")
  expect_eq "$1: nothing after the entries" 0 "$tail"
}

link
expect_eq "full link ($r_err)" 0 "$r_status"
capture out ./prog
expect_eq "full link runs" "1 11 21 caught 3" "$out"
check_table "full link"
inode=$(stat -c %i prog)

# The updates drop the first version's extra FDE.
for v in 2 3; do
  thrower_version $v
  touch -d "+$v minutes" thr.o
  link
  expect_eq "update $v ($r_err)" 0 "$r_status"
  case "$r_err" in *"$FALLBACK"* | *"--incremental-full"*) fail "update $v not in place: $r_err" ;; esac
  expect_eq "update $v: same inode" "$inode" "$(stat -c %i prog)"
  capture out ./prog
  expect_eq "update $v runs" "$v 1$v 2$v caught 3" "$out"
  check_table "update $v"
done
