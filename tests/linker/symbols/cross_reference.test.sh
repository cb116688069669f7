# --cref lists each global with its definer first, then the inputs that
# refer to it; --print-symbol-counts counts definitions per object and per
# archive.
source "$QUARN_E2E_LIB"

write_file s.s <<'ASM'
        .syntax unified
        .globl _start
_start: bl main
        mov r7, #1
        svc #0
ASM
write_file m.c <<'C'
int shared_counter;
int helper(int);
int main(void) { return helper(shared_counter); }
C
write_file h.c <<'C'
extern int shared_counter;
int helper(int x) { return x + shared_counter + 42; }
C
write_file u.c <<'C'
int unused_fn(void) { return 1; }
C
compile_arm s.o s.s
for f in m h u; do compile_arm $f.o $f.c; done
llvm-ar rc libh.a h.o u.o || fail "llvm-ar"

run_capture link "$QUARN" -static --cref --print-symbol-counts=- -o prog s.o m.o libh.a
expect_eq "link status" 0 "$link_status"
expected=$(cat <<'OUT'
symbols s.o 1 1
symbols m.o 2 2
archive libh.a 2 1
symbols libh.a(h.o) 1 1

Cross Reference Table

Symbol                                            File
_start                                            s.o
helper                                            libh.a(h.o)
                                                  m.o
main                                              m.o
                                                  s.o
shared_counter                                    m.o
                                                  libh.a(h.o)
OUT
)
expect_eq "reports" "$expected" "$link_out"
run_capture run run_arm ./prog
expect_eq "exit status" 42 "$run_status"

run_capture bad "$QUARN" -static --print-symbol-counts=no-such-dir/counts -o prog2 s.o m.o libh.a
expect_eq "unwritable counts status" 1 "$bad_status"
expect_contains "unwritable counts message" "cannot open symbol count file no-such-dir/counts: No such file or directory" "$bad_err"
