# PowerPC branches beyond reach and the linker-made code around them:
# functions 40 MiB apart call each other through long-branch stubs (64-bit
# executables load the far address from .branch_lt, PIEs and shared
# libraries fill .branch_lt through RELATIVE relocations), a too large
# --stub-group-size is retried with a smaller one, stub symbols follow
# --emit-stub-syms, calls from code without a TOC pointer go through stubs
# that .eh_frame describes, and the register save/restore routines an
# assembly object calls are supplied. All programs run under qemu.
source "$QUARN_E2E_LIB"

require_tools qemu-ppc64le qemu-ppc64 qemu-ppc
require_dirs /usr/powerpc64le-linux-gnu/lib /usr/powerpc64-linux-gnu/lib /usr/powerpc-linux-gnu/lib \
  /usr/lib/gcc-cross/powerpc64le-linux-gnu /usr/lib/gcc-cross/powerpc64-linux-gnu \
  /usr/lib/gcc-cross/powerpc-linux-gnu

write_file main.c <<'C'
#include <stdio.h>
int far_fn(int);
int near_back(int x) { return x * 3; }
int main(void) { printf("far %d\n", far_fn(5)); return 0; }
C
write_file far.c <<'C'
int near_back(int);
int far_fn(int x) { return near_back(x) + 1; }
C
# 40 MiB of code between the caller and the callee.
write_file gap.s <<'S'
  .section .text.gap,"ax",@progbits
  .globl gap_start
gap_start:
  .space 40*1024*1024
S

# link_c NAME TRIPLE DYNAMIC-LINKER START-FILE OBJECTS... [-- options]
link_c() {
  local name=$1 triple=$2 dl=$3 crt=$4
  shift 4
  local sysroot=/usr/$triple gcc
  gcc=$(ls -d /usr/lib/gcc-cross/$triple/* | sort -V | tail -n 1)
  local begin=crtbegin.o end=crtend.o
  [ "$crt" = Scrt1.o ] && begin=crtbeginS.o end=crtendS.o
  run_capture link "$QUARN" --dynamic-linker "$dl" -o "$name" "$sysroot/lib/$crt" \
    "$sysroot/lib/crti.o" "$gcc/$begin" "$@" -L"$sysroot/lib" -L"$gcc" -lc "$gcc/$end" \
    "$sysroot/lib/crtn.o"
}

# far_flavour NAME TRIPLE QEMU DYNAMIC-LINKER [clang flags...]
far_flavour() {
  local name=$1 triple=$2 qemu=$3 dl=$4
  shift 4
  compile_for "$triple" "$name-main.o" main.c -O2 "$@"
  compile_for "$triple" "$name-far.o" far.c -O2 "$@"
  compile_for "$triple" "$name-gap.o" gap.s
  link_c "$name.exe" "$triple" "$dl" crt1.o "$name-main.o" "$name-gap.o" "$name-far.o" \
    --emit-stub-syms
  expect_eq "$name: link status ($link_err)" 0 "$link_status"
  run_capture run $qemu -L "/usr/$triple" "./$name.exe"
  expect_eq "$name: far calls" "far 16" "$run_out"
  capture syms llvm-readelf -s --wide "$name.exe"
  expect_contains "$name: long-branch stub symbols" ".long_branch." "$syms"
  link_c "$name.nosyms" "$triple" "$dl" crt1.o "$name-main.o" "$name-gap.o" "$name-far.o" \
    --no-emit-stub-syms
  capture syms llvm-readelf -s --wide "$name.nosyms"
  expect_not_contains "$name: no stub symbols" ".long_branch." "$syms"
  expect_not_contains "$name: no glink symbol" "__glink_PLTresolve" "$syms"
}

far_flavour ppc64le powerpc64le-linux-gnu qemu-ppc64le /lib64/ld64.so.2
far_flavour ppc64 powerpc64-linux-gnu qemu-ppc64 /lib64/ld64.so.1 -mabi=elfv1
far_flavour ppc32 powerpc-linux-gnu qemu-ppc /lib/ld.so.1

# An executable loads both far destinations from .branch_lt, whose slots
# hold their addresses.
capture sections llvm-readelf -S --wide ppc64le.exe
expect_contains "executable .branch_lt" ".branch_lt" "$sections"
capture dis llvm-objdump -d --no-show-raw-insn ppc64le.exe
stub=$(sed -n '/long_branch.*>:/,/^$/p' <<< "$dis")
expect_contains "long-branch stub jumps through ctr" "bctr" "$stub"

# PIEs: the same through RELATIVE relocations.
for flavour in "ppc64le powerpc64le-linux-gnu qemu-ppc64le /lib64/ld64.so.2" \
               "ppc64 powerpc64-linux-gnu qemu-ppc64 /lib64/ld64.so.1 -mabi=elfv1"; do
  # shellcheck disable=SC2086
  set -- $flavour
  name=$1 triple=$2 qemu=$3 dl=$4
  shift 4
  compile_for "$triple" "$name-pmain.o" main.c -O2 -fPIE "$@"
  compile_for "$triple" "$name-pfar.o" far.c -O2 -fPIE "$@"
  link_c "$name.pie" "$triple" "$dl" Scrt1.o "$name-pmain.o" "$name-gap.o" "$name-pfar.o" -pie
  expect_eq "$name PIE: link status ($link_err)" 0 "$link_status"
  run_capture run $qemu -L "/usr/$triple" "./$name.pie"
  expect_eq "$name PIE: far calls" "far 16" "$run_out"
done

# A shared library whose hidden functions are 40 MiB apart: .branch_lt
# with one RELATIVE relocation per far destination; a program runs it.
write_file lib.c <<'C'
__attribute__((visibility("hidden"))) int far_fn(int);
int lib_entry(int x) { return far_fn(x) * 2; }
__attribute__((visibility("hidden"))) int near_back(int x) { return x * 3; }
C
write_file libfar.c <<'C'
__attribute__((visibility("hidden"))) int near_back(int);
__attribute__((visibility("hidden"))) int far_fn(int x) { return near_back(x) + 1; }
C
write_file use.c <<'C'
#include <stdio.h>
int lib_entry(int);
int main(void) { printf("lib %d\n", lib_entry(4)); return 0; }
C
for flavour in "ppc64le powerpc64le-linux-gnu qemu-ppc64le /lib64/ld64.so.2" \
               "ppc64 powerpc64-linux-gnu qemu-ppc64 /lib64/ld64.so.1 -mabi=elfv1"; do
  # shellcheck disable=SC2086
  set -- $flavour
  name=$1 triple=$2 qemu=$3 dl=$4
  shift 4
  compile_for "$triple" "$name-lib.o" lib.c -O2 -fPIC "$@"
  compile_for "$triple" "$name-libfar.o" libfar.c -O2 -fPIC "$@"
  compile_for "$triple" "$name-use.o" use.c -O2 "$@"
  mkdir -p "$name-dir"
  run_capture link "$QUARN" -shared -o "$name-dir/libfar.so" "$name-lib.o" "$name-gap.o" \
    "$name-libfar.o"
  expect_eq "$name: shared link status ($link_err)" 0 "$link_status"
  capture sections llvm-readelf -S --wide "$name-dir/libfar.so"
  expect_contains "$name: shared .branch_lt" ".branch_lt" "$sections"
  brlt=$(sed -n 's/.* \.branch_lt  *PROGBITS  *0*\([0-9a-f]*\) .*/\1/p' <<< "$sections")
  capture relocs llvm-readelf -r --wide "$name-dir/libfar.so"
  slots=$(grep -c "^0*$(printf '%x' $((0x$brlt))) .*R_PPC64_RELATIVE\|^0*$(printf '%x' $((0x$brlt + 8))) .*R_PPC64_RELATIVE" <<< "$relocs" || true)
  expect_eq "$name: RELATIVE relocations for both .branch_lt slots" 2 "$slots"
  link_c "$name-use" "$triple" "$dl" crt1.o "$name-use.o" "$name-dir/libfar.so" \
    -rpath '$ORIGIN'/"$name-dir"
  expect_eq "$name: program link status ($link_err)" 0 "$link_status"
  run_capture run env LD_LIBRARY_PATH="$name-dir" $qemu -L "/usr/$triple" "./$name-use"
  expect_eq "$name: shared library far call" "lib 26" "$run_out"
done

# A stub group larger than a branch reaches: the link says so, retries
# with three quarters of the size and still runs.
link_c sgs.exe powerpc64le-linux-gnu /lib64/ld64.so.2 crt1.o ppc64le-main.o ppc64le-gap.o \
  ppc64le-far.o --stub-group-size=0x3000000
expect_eq "retry link status ($link_err)" 0 "$link_status"
expect_contains "retry message" "stub group size is too large; retrying with 0x2400000" "$link_err"
run_capture run qemu-ppc64le -L /usr/powerpc64le-linux-gnu ./sgs.exe
expect_eq "retried link runs" "far 16" "$run_out"
# Stubs only after their group, with the largest group size.
link_c after.exe powerpc64le-linux-gnu /lib64/ld64.so.2 crt1.o ppc64le-main.o ppc64le-gap.o \
  ppc64le-far.o --stub-group-size=-1
run_capture run qemu-ppc64le -L /usr/powerpc64le-linux-gnu ./after.exe
expect_eq "stubs after their group" "far 16" "$run_out"

# Calls from code that keeps no TOC pointer: a PLT call and a call to a
# far function that sets up its TOC go through stubs that learn their
# own address with bcl; .eh_frame has FDEs for them and for glink.
write_file notoc.s <<'S'
  .abiversion 2
  .text
  .globl main
  .type main,@function
main:
  .localentry main, 1
  mflr 0
  std 0, 16(1)
  stdu 1, -32(1)
  bcl 20, 31, 1f
  .asciz "notoc puts"
  .p2align 2
1:
  mflr 3
  bl puts@notoc
  bl far_leaf@notoc
  li 3, 0
  addi 1, 1, 32
  ld 0, 16(1)
  mtlr 0
  blr
S
write_file leaf.c <<'C'
#include <stdio.h>
void far_leaf(void) { puts("far leaf"); }
C
compile_for powerpc64le-linux-gnu notoc.o notoc.s
compile_for powerpc64le-linux-gnu leaf.o leaf.c -O2
link_c notoc.exe powerpc64le-linux-gnu /lib64/ld64.so.2 crt1.o notoc.o ppc64le-gap.o leaf.o
expect_eq "notoc link status ($link_err)" 0 "$link_status"
run_capture run qemu-ppc64le -L /usr/powerpc64le-linux-gnu ./notoc.exe
expect_eq "notoc calls" "notoc puts
far leaf" "$run_out"
capture syms llvm-readelf -s --wide notoc.exe
# fde_covers WHAT SYMBOL: an FDE's range starts at or before SYMBOL's
# address and ends after it.
fde_covers() {
  local what=$1 sym=$2 addr
  addr=$(awk -v s="$sym" '$8 ~ s { print $2; exit }' <<< "$syms")
  [ -n "$addr" ] || fail "$what: no symbol $sym"
  local a=$((0x$addr)) found=0 lo hi
  while read -r lo hi; do
    if [ $((0x$lo)) -le $a ] && [ $a -lt $((0x$hi)) ]; then found=1; fi
  done < <(sed -n 's/.*FDE .*pc=\([0-9a-f]*\)\.\.\.\([0-9a-f]*\).*/\1 \2/p' <<< "$frames")
  expect_eq "$what" 1 "$found"
}
capture frames llvm-dwarfdump --eh-frame notoc.exe
fde_covers "FDE over the glink resolver" "__glink_PLTresolve"
fde_covers "FDE over the notoc PLT call stub" "plt_call.puts"
fde_covers "FDE over the notoc long-branch stub" "long_branch"
expect_contains "the stub FDE moves the return address to r12" "DW_CFA_register: LR8 X12" "$frames"

# The register save/restore routines an assembly object calls without
# defining them: exactly the chains from the lowest register it names.
write_file saveres.s <<'S'
  .abiversion 2
  .text
  .globl _start
_start:
  stdu 1, -64(1)
  li 20, 7
  li 29, 5
  li 30, 30
  li 31, 7
  bl func
  add 3, 29, 30
  add 3, 3, 31
  li 0, 1
  sc
func:
  mflr 0
  bl _savegpr0_20
  stdu 1, -160(1)
  li 29, 100
  li 30, 100
  li 31, 100
  addi 1, 1, 160
  b _restgpr0_29
S
compile_for powerpc64le-linux-gnu saveres.o saveres.s
run_capture link "$QUARN" -static -o saveres.exe saveres.o
expect_eq "save/restore link status ($link_err)" 0 "$link_status"
run_capture run qemu-ppc64le ./saveres.exe
expect_eq "registers restored (exit status)" 42 "$run_status"
capture syms llvm-readelf -s --wide saveres.exe
expect_eq "_savegpr0_20 is one word that falls through" "4 FUNC" \
  "$(awk '$8 == "_savegpr0_20" { print $3, $4 }' <<< "$syms")"
save_addr=$(awk '$8 == "_savegpr0_20" { print $2 }' <<< "$syms")
rest_addr=$(awk '$8 == "_restgpr0_29" { print $2 }' <<< "$syms")
rest_size=$(awk '$8 == "_restgpr0_29" { print $3 }' <<< "$syms")
expect_eq "_restgpr0_29 follows the 56-byte save chain" 56 $((0x$rest_addr - 0x$save_addr))
expect_eq "_restgpr0_29 size" 24 "$rest_size"
expect_not_contains "no other routine gets a symbol" "_savegpr0_21" "$syms"

# --plt-align of 32 or more has no alignment to give.
run_capture bad "$QUARN" --plt-align=32 -o bad.exe saveres.o
expect_eq "--plt-align=32 refused" 1 "$bad_status"
expect_contains "--plt-align message" "--plt-align: invalid option value (expected an integer): 32" "$bad_err"
# The sldi r12,r12,32 word the far pc-relative stubs use.
capture enc llvm-mc --triple=powerpc64le-linux-gnu --show-encoding <<< "sldi 12, 12, 32"
expect_contains "sldi r12,r12,32 encodes as the stubs write it" "[0xc6,0x07,0x8c,0x79]" "$enc"

# Power10 code with pc-relative prefixed instructions: PLT call stubs and
# long-branch stubs use the prefixed forms too.
if grep -qi power10 < <(qemu-ppc64le -cpu help 2>&1); then
  compile_for powerpc64le-linux-gnu p10-main.o main.c -O2 -mcpu=power10
  compile_for powerpc64le-linux-gnu p10-far.o far.c -O2 -mcpu=power10
  link_c p10.exe powerpc64le-linux-gnu /lib64/ld64.so.2 crt1.o p10-main.o ppc64le-gap.o \
    p10-far.o
  expect_eq "Power10 link status ($link_err)" 0 "$link_status"
  run_capture run qemu-ppc64le -cpu power10 -L /usr/powerpc64le-linux-gnu ./p10.exe
  expect_eq "Power10 far calls" "far 16" "$run_out"
  capture dis llvm-objdump -d --mcpu=pwr10 --no-show-raw-insn p10.exe
  stub=$(sed -n '/long_branch.*>:/,/^$/p' <<< "$dis")
  expect_contains "prefixed long-branch stub" "paddi 12, 0," "$stub"
  stub=$(sed -n '/plt_call.printf>:/,/^$/p' <<< "$dis")
  expect_contains "prefixed PLT call stub" "pld 12," "$stub"
fi
