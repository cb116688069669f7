# --stats after an in-place update counts the free lists the update filled
# (the full link before it fills none), so the figures are those of the
# run that printed them.
source "$QUARN_E2E_LIB"

write_file start.c <<'C'
int compute(int);
void _start(void)
{
  int r = compute(2);
  __asm__ volatile("syscall" : : "a"(60), "D"(r) : "memory");
  __builtin_unreachable();
}
C
write_file calc.c <<'C'
int compute(int x) { return x + 40; }
C
CFLAGS="-O1 -fno-pic -fno-asynchronous-unwind-tables -fno-stack-protector"
for f in start calc; do clang $CFLAGS -c "$f.c" -o "$f.o" || fail "compile $f"; done

# Both links take the same options: another option would refuse the update.
link() {
  run_capture r "$QUARN" --incremental --stats -z norelro -static -e _start start.o calc.o -o prog
}
# counter TEXT: the number after "TEXT: " in the captured --stats lines.
counter() { awk -v t="$1: " 'index($0, t) { sub(".*" t, ""); print; exit }' <<< "$r_err"; }

link
expect_eq "full link ($r_err)" 0 "$r_status"
expect_contains "first link is full" "linking with --incremental-full" "$r_err"
expect_eq "full link: no free lists" 0 "$(counter "total free lists")"
expect_eq "full link: no allocations" 0 "$(counter "calls to Free_list::allocate")"

write_file calc.c <<'C'
int compute(int x) { return x * 20 + 2; }
C
clang $CFLAGS -c calc.c -o calc.o || fail "compile calc"
touch -d '+1 minute' calc.o
link
expect_eq "update ($r_err)" 0 "$r_status"
expect_not_contains "update in place" "incremental-full" "$r_err"
run_capture run ./prog
expect_eq "updated program" 42 "$run_status"
for line in "total free lists" "total free list nodes" "calls to Free_list::allocate"; do
  n=$(counter "$line")
  [ -n "$n" ] && [ "$n" -gt 0 ] || fail "update: '$line' is '${n}': $r_err"
done
