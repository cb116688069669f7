# A freestanding ARM program with static functions and data: it runs, and
# its locals reach .symtab with their final addresses unless -x drops them.
source "$QUARN_E2E_LIB"

write_file start.s <<'ASM'
        .syntax unified
        .arm
        .text
        .global _start
        .type   _start, %function
_start:
        bl      main
        mov     r7, #1
        svc     #0
ASM

write_file prog.c <<'C'
static int twice(int x) { return 2 * x; }
static int (*volatile op)(int) = twice;
int main(void) { return op(21); }
C

compile_arm start.o start.s
compile_arm prog.o prog.c -marm
run_capture link "$QUARN" -static -o prog start.o prog.o
expect_eq "link status" 0 "$link_status"
set +e
run_arm ./prog
status=$?
set -e
expect_eq "exit status" 42 "$status"

symbols=$(llvm-readelf -s prog)
expect_contains "file symbol" "FILE    LOCAL  DEFAULT   ABS prog.c" "$symbols"
twice=$(llvm-readelf -s prog | awk '$8 == "twice" { print $2, $4, $5 }')
expect_eq "twice is a local function" "FUNC LOCAL" "${twice#* }"
# The pointer in op holds twice's address: the local's value is final.
op_value=$(awk '/^ [0-9a-f]+ / { print $2; exit }' < <(llvm-objdump -s -j .data prog))
twice_addr=${twice%% *}
expect_eq "op points at twice" "$twice_addr" \
  "$(printf '%08x' $((0x${op_value:6:2}${op_value:4:2}${op_value:2:2}${op_value:0:2})))"

run_capture strip "$QUARN" -static -x -o prog-x start.o prog.o
expect_eq "link -x status" 0 "$strip_status"
expect_output_lacks "-x drops locals" "twice" llvm-readelf -s prog-x
