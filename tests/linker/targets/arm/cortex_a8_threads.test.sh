# Cortex-A8 erratum branches in many objects, linked on one thread and on
# several: the stub scan runs over the objects in parallel and must still
# make the same stubs in the same places, so the outputs are byte-identical,
# and the program computes the same result as without the fix.
#
# Each unit's code starts on a 4 KB page with a small function; another
# function's BL at page offset 0xffe, after a 32-bit instruction, goes back
# to it. Even units call a global (the relocation tells the scan where the
# branch goes), odd units a local one (the scan decodes the branch).
source "$QUARN_E2E_LIB"
require_tools qemu-arm llvm-objdump

n=8
{
  cat <<'ASM'
        .syntax unified
        .thumb
        .text
        .global _start
        .type   _start, %function
        .thumb_func
_start:
        movs    r4, #0
ASM
  for ((i = 0; i < n; i++)); do echo "        bl      case$i"; done
  cat <<'ASM'
        mov     r0, r4
        movs    r7, #1
        svc     #0
ASM
} > main.s
compile_for armv7a-linux-gnueabihf main.o main.s
objs=(main.o)
for ((i = 0; i < n; i++)); do
  if ((i % 2)); then vis=.local; else vis=.global; fi
  cat > u$i.s <<ASM
        .syntax unified
        .thumb
        .section .text.u$i, "ax", %progbits
        .balign 4096
        $vis    target$i
        .type   target$i, %function
        .thumb_func
target$i:                               @ page offset 0
        adds    r4, #$((i + 1))
        bx      lr
        .global case$i
        .type   case$i, %function
        .thumb_func
case$i:                                 @ page offset 4
        push    {lr}
        .space  0xffa - 6, 0
        adds.w  r4, r4, #1              @ 0xffa: 32-bit, not a branch
        bl      target$i                @ 0xffe: back into its own page
        pop     {pc}
ASM
  compile_for armv7a-linux-gnueabihf u$i.o u$i.s
  objs+=(u$i.o)
done
expected=$(( n + n * (n + 1) / 2 ))

# link OUT FLAGS...
link() {
  local out=$1
  shift
  run_capture link "$QUARN" "$@" -static -o "$out" "${objs[@]}"
  expect_eq "link $*: status" 0 "$link_status"
  expect_eq "link $*: messages" "" "$link_err"
}

link fixed --fix-cortex-a8
run_capture run qemu-arm ./fixed
expect_eq "fixed program: exit status" "$expected" "$run_status"
link unfixed --no-fix-cortex-a8
run_capture run qemu-arm ./unfixed
expect_eq "unfixed program: exit status" "$expected" "$run_status"

# Every page-end BL went to a stub with the fix, and none without.
capture fixed_dis llvm-objdump -d --no-show-raw-insn fixed
capture unfixed_dis llvm-objdump -d --no-show-raw-insn unfixed
direct='^ *[0-9a-f]*ffe:[[:space:]]+bl[[:space:]].*<target'
expect_eq "direct page-end BLs without the fix" "$n" "$(grep -cE "$direct" <<< "$unfixed_dis" || true)"
expect_eq "direct page-end BLs with the fix" "0" "$(grep -cE "$direct" <<< "$fixed_dis" || true)"

for round in 1 2; do
  for flags in "--threads" "--threads --thread-count=3" "--thread-count=8" \
               "--threads --thread-count-middle=16"; do
    # shellcheck disable=SC2086
    link threaded --fix-cortex-a8 $flags
    cmp -s fixed threaded || fail "round $round, $flags: output differs from the single-threaded one"
  done
done
