# Archives, groups and --start-lib: only the members that resolve undefined
# symbols are linked, across group rescans; --whole-archive takes all.
source "$QUARN_E2E_LIB"

write_file start.s <<'ASM'
        .syntax unified
        .text
        .global _start
_start: bl      main
        mov     r7, #1
        svc     #0
ASM
write_file main.c <<'C'
int from_archive(int);
int main(void) { return from_archive(20); }
C
# from_archive needs from_lib, which needs back_in_archive: only a rescan of
# the archive finds that.
write_file a1.c <<'C'
int from_lib(int);
int from_archive(int x) { return from_lib(x) + 1; }
C
write_file a2.c <<'C'
int back_in_archive(int x) { return x * 2; }
C
write_file unused.c <<'C'
int never_called(void) { return 7; }
C
write_file l1.c <<'C'
int back_in_archive(int);
int from_lib(int x) { return back_in_archive(x) + 1; }
C
write_file l2.c <<'C'
int lib_never_called(void) { return 8; }
C
compile_arm start.o start.s
for f in main a1 a2 unused l1 l2; do compile_arm $f.o $f.c; done
llvm-ar rc libx.a a1.o a2.o unused.o || fail "llvm-ar"
llvm-ar rc libl.a l1.o l2.o || fail "llvm-ar"

run_capture link "$QUARN" -static -o prog start.o main.o --start-group libx.a libl.a --end-group
expect_eq "group link status" 0 "$link_status"
expect_eq "group link messages" "" "$link_err"
run_capture run run_arm ./prog
expect_eq "result" 42 "$run_status"
capture symbols llvm-readelf -s prog
for sym in from_archive back_in_archive from_lib; do
  expect_contains "member defining $sym" " $sym" "$symbols"
done
expect_not_contains "unused archive member" "never_called" "$symbols"

# Without the group the first archive is not searched again.
run_capture nogroup "$QUARN" -static -o prog2 start.o main.o libx.a libl.a
expect_eq "no-group status" 1 "$nogroup_status"
expect_contains "no-group message" "undefined reference to 'back_in_archive'" "$nogroup_err"

# Objects between --start-lib and --end-lib behave as archive members.
run_capture lib "$QUARN" -static -o prog3 start.o main.o l1.o --start-lib a1.o a2.o unused.o l2.o --end-lib
expect_eq "library group status" 0 "$lib_status"
run_capture run3 run_arm ./prog3
expect_eq "library group result" 42 "$run3_status"
capture symbols llvm-readelf -s prog3
expect_contains "library-group member" " back_in_archive" "$symbols"
expect_not_contains "unused library-group member" "never_called" "$symbols"

run_capture whole "$QUARN" -static -o prog4 start.o main.o --whole-archive libx.a --no-whole-archive l1.o
expect_eq "whole-archive status" 0 "$whole_status"
expect_contains "whole-archive member" "never_called" "$(llvm-readelf -s prog4)"
