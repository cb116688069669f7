# Members that a group's rescan loads belong to their archive in the symbol
# counts and the cross-reference table, just as those of the first scan, and
# so do the members --whole-archive loads.
source "$QUARN_E2E_LIB"

write_file s.s <<'ASM'
        .syntax unified
        .globl _start
_start: bl main
        mov r7, #1
        svc #0
ASM
write_file main.c <<'C'
int from_a(int);
int main(void) { return from_a(1); }
C
# from_a needs from_b (in the later libb.a), which needs back_in_a: only
# the rescan of liba.a finds that.
write_file a1.c <<'C'
int from_b(int);
int from_a(int x) { return from_b(x) + 1; }
C
write_file a2.c <<'C'
int back_in_a(int x) { return x * 2; }
C
write_file b1.c <<'C'
int back_in_a(int);
int from_b(int x) { return back_in_a(x) + 3; }
C
compile_arm s.o s.s
for f in main a1 a2 b1; do compile_arm $f.o $f.c; done
llvm-ar rc liba.a a1.o a2.o || fail "llvm-ar"
llvm-ar rc libb.a b1.o || fail "llvm-ar"

all_members=$(cat <<'OUT'
symbols s.o 1 1
symbols main.o 1 1
archive liba.a 2 2
symbols liba.a(a1.o) 1 1
symbols liba.a(a2.o) 1 1
archive libb.a 1 1
symbols libb.a(b1.o) 1 1
OUT
)

run_capture link "$QUARN" -static --print-symbol-counts=- -o prog s.o main.o \
  --start-group liba.a libb.a --end-group
expect_eq "group link status ($link_err)" 0 "$link_status"
expect_eq "counts after a rescan" "$all_members" "$link_out"
run_capture run run_arm ./prog
expect_eq "program result" 6 "$run_status"

run_capture link "$QUARN" -static --cref -o prog s.o main.o --start-group liba.a libb.a --end-group
expect_eq "cref link status ($link_err)" 0 "$link_status"
expect_contains "rescanned member as definer" \
  "back_in_a                                         liba.a(a2.o)
                                                  libb.a(b1.o)" "$link_out"

run_capture link "$QUARN" -static --print-symbol-counts=- -o prog s.o main.o \
  --whole-archive liba.a --no-whole-archive libb.a
expect_eq "whole-archive link status ($link_err)" 0 "$link_status"
expect_eq "counts with --whole-archive" "$all_members" "$link_out"

# A second group after the first: the table is back at plain objects
# between archives, so a later object is not filed under an archive.
write_file late.c <<'C'
int late_value(void) { return 1; }
C
compile_arm late.o late.c
run_capture link "$QUARN" -static --print-symbol-counts=- -o prog s.o main.o \
  --start-group liba.a libb.a --end-group late.o
expect_eq "late object link status ($link_err)" 0 "$link_status"
expect_contains "late object stays a plain input" "symbols main.o 1 1
symbols late.o 1 1
archive liba.a 2 2" "$link_out"

# --stats reports the archive and library-group figures after the read
# figures. Every scan counts its archive and the archive's members, so the
# group's two archives scanned twice give four scans of six members, of
# which three were loaded.
run_capture link "$QUARN" -static --stats -o prog s.o main.o --start-group liba.a libb.a --end-group
expect_eq "stats link status" 0 "$link_status"
expect_contains "archive count" "archive libraries: 4" "$link_err"
expect_contains "member count" "total archive members: 6" "$link_err"
expect_contains "loaded members" "loaded archive members: 3" "$link_err"
expect_contains "group line" "lib groups: 0" "$link_err"
expect_contains "free-list counters" "total free lists:" "$link_err"
