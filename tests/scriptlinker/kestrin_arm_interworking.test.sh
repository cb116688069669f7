# kestrin links ARM and Thumb code together: a far ARM-to-Thumb call through
# long-branch stubs, a Thumb entry point, ARMv4T interworking without BLX,
# --fix-v4bx, and the merge of build attributes (architecture, float ABI);
# the programs run under qemu, most beside the same link by quarn.
source "$QUARN_E2E_LIB"
source "$QUARN_SOURCE_DIR/tests/scriptlinker/kestrin-arm-common.sh"

# A far ARM-to-Thumb call: 34 MiB of code lie between the caller (ARM,
# BL and a tail-call B) and the Thumb callee, which calls back over the
# same distance; each branch goes through a stub.
write_file far_main.c <<'SRC'
#include <stdio.h>
int far_thumb(int x);
int near_arm(int x) { return x * 3; }
__attribute__((noinline)) int jump_to_thumb(int x) { return far_thumb(x); }
int main(void) {
  printf("far %d tail %d\n", far_thumb(5), jump_to_thumb(2));
  return 0;
}
SRC
write_file far_thumb.c <<'SRC'
int near_arm(int x);
int far_thumb(int x) { return near_arm(x) * 2 + 1; }
SRC
write_file far_pad.s <<'SRC'
	.section .text.pad,"ax",%progbits
far_pad:
	.space 0x2200000
SRC
compile_arm far_main.o far_main.c -O2 -marm
compile_arm far_thumb.o far_thumb.c -mthumb
compile_arm far_pad.o far_pad.s
link_both far clang -static far_main.o far_pad.o far_thumb.o
same_behaviour far "far 31 tail 13" 0
capture far_syms llvm-readelf -s far.k
far_thumb=$(awk '$8 == "far_thumb" { print $2 }' <<< "$far_syms")
main=$(awk '$8 == "main" { print $2 }' <<< "$far_syms")
[ -n "$far_thumb" ] && [ -n "$main" ] || fail "far_thumb or main missing: $far_syms"
capture main_code llvm-objdump -d --start-address=0x$main --stop-address=$((16#$main + 64)) far.k
expect_contains "main calls" "bl" "$main_code"
expect_not_contains "the call does not reach far_thumb directly" "<far_thumb>" "$main_code"
# The stubs are looked for in all code but the padding, whose disassembly
# alone is hundreds of megabytes.
pad=$(awk '$8 == "far_pad" { print $2 }' <<< "$far_syms")
[ -n "$pad" ] || fail "far_pad missing: $far_syms"
capture stub_code llvm-objdump -d --stop-address=0x$pad far.k
capture stub_code_after llvm-objdump -d --start-address=$((16#$pad + 0x2200000)) far.k
stub_code+=$stub_code_after
# The absolute ARM-entry stub: ldr pc, [pc, #-4] and the Thumb target.
expect_contains "long-branch stub" "e51ff004" "$stub_code"

# --thumb-entry: a freestanding Thumb entry point; the entry address is odd.
write_file tentry.c <<'SRC'
static long sys3(long n, long a, long b, long c) {
  register long r0 __asm__("r0") = a;
  register long r1 __asm__("r1") = b;
  register long r2 __asm__("r2") = c;
  register long r7 __asm__("r7") = n;
  __asm__ volatile("svc #0" : "+r"(r0) : "r"(r1), "r"(r2), "r"(r7) : "memory");
  return r0;
}
void thumb_start(void) {
  static const char msg[] = "thumb entry\n";
  sys3(4, 1, (long)msg, sizeof msg - 1);
  sys3(1, 42, 0, 0);
  for (;;) {}
}
SRC
compile_arm tentry.o tentry.c -mthumb -ffreestanding -fno-pic
run_capture te kestrin -static --thumb-entry=thumb_start tentry.o -o te.k
expect_eq "--thumb-entry links" "0 " "$te_status $te_err"
capture te_syms llvm-readelf -s te.k
te_value=$(awk '$8 == "thumb_start" { print $2 }' <<< "$te_syms")
capture te_header llvm-readelf -h te.k
te_entry=$(awk '/Entry point address:/ { print tolower($4) }' <<< "$te_header")
expect_eq "entry is the Thumb address" "0x$(sed 's/^0*//' <<< "$te_value")" "$te_entry"
run_capture te_run run_arm ./te.k
expect_eq "Thumb entry runs" "thumb entry 42" "$te_run_out $te_run_status"
# quarn has no --thumb-entry; -e names the same Thumb function.
run_capture te_q "$QUARN" -static -e thumb_start tentry.o -o te.q
run_capture te_q_run run_arm ./te.q
expect_eq "quarn's link behaves alike" "thumb entry 42" "$te_q_run_out $te_q_run_status"
run_capture te_missing kestrin -static --thumb-entry=nosuch -e thumb_start tentry.o -o te2.k
expect_contains "a missing Thumb entry is a warning" \
  "warning: cannot find thumb start symbol nosuch" "$te_missing_err"
expect_eq "the link goes on" "0" "$te_missing_status"
run_capture te_over kestrin -static -e thumb_start --thumb-entry=thumb_start tentry.o -o te3.k
expect_contains "--thumb-entry overrides -e" \
  "warning: '--thumb-entry thumb_start' is overriding '-e thumb_start'" "$te_over_err"


# ARMv4T objects (their build attributes say so): no BLX exists, so calls
# between ARM and Thumb code go through interworking stubs (BX).
write_file v4t_arm.s <<'ASM'
        .syntax unified
        .arm
        .global _start
        .type   _start, %function
_start:
        mov     r0, #5
        bl      thumb_twice
        mov     r7, #1
        svc     #0
        .global arm_add
        .type   arm_add, %function
arm_add:
        add     r0, r0, #2
        bx      lr
ASM
write_file v4t_thumb.s <<'ASM'
        .syntax unified
        .thumb
        .global thumb_twice
        .type   thumb_twice, %function
        .thumb_func
thumb_twice:
        push    {r4, lr}
        lsls    r0, r0, #1
        bl      arm_add
        adds    r0, r0, #30
        pop     {r4}
        pop     {r1}
        bx      r1
ASM
compile_for armv4t-linux-gnueabi v4t_arm.o v4t_arm.s
compile_for armv4t-linux-gnueabi v4t_thumb.o v4t_thumb.s
run_capture v4t kestrin -static v4t_arm.o v4t_thumb.o -o v4t.k
expect_eq "ARMv4T link" "0 " "$v4t_status $v4t_err"
capture v4t_code llvm-objdump -d v4t.k
expect_not_contains "no BLX on ARMv4T" "blx" "$v4t_code"
run_capture v4t_run qemu-arm -cpu arm926 ./v4t.k
expect_eq "ARMv4T program" "42" "$v4t_run_status"

# Build attributes are merged with quarn's rules: ARMv4T and ARMv7 objects
# give an ARMv7 output, and hard-float code after a soft-float object is an
# error, as quarn reports it.
write_file hard.c <<'SRC'
float twice(float x) { return x * 2; }
SRC
write_file soft.c <<'SRC'
int _start(void) { return 0; }
SRC
compile_arm hard.o hard.c
compile_for arm-linux-gnueabi soft.o soft.c -mfloat-abi=soft
run_capture mixed kestrin -static v4t_arm.o v4t_thumb.o hard.o -o mixed.k
expect_eq "v4T and v7 link" "0 " "$mixed_status $mixed_err"
capture mixed_attrs llvm-readelf -A mixed.k
expect_contains "merged architecture" "Description: ARM v7" "$mixed_attrs"
expect_contains "merged float ABI" "Description: AAPCS VFP" "$mixed_attrs"
run_capture float kestrin -static soft.o hard.o -o float.k
expect_clean_failure "float ABI conflict" float "hard.o uses VFP register arguments, output does not" \
  float.k
run_capture float_q "$QUARN" -static soft.o hard.o -o float.q
expect_contains "quarn says the same" "hard.o uses VFP register arguments, output does not" \
  "$float_q_err"

# --fix-v4bx: a BX marked by R_ARM_V4BX becomes MOV PC for ARMv4; without
# the option it stays.
write_file v4bx.s <<'ASM'
        .syntax unified
        .arm
        .global _start
_start:
        adr     r1, after
        .reloc  ., R_ARM_V4BX, 0
        bx      r1
after:
        mov     r0, #42
        mov     r7, #1
        svc     #0
ASM
compile_for armv4t-linux-gnueabi v4bx.o v4bx.s
for fix in --fix-v4bx ""; do
  run_capture v4 kestrin -static $fix v4bx.o -o v4bx.k
  expect_eq "v4bx link ${fix:-plain}" "0 " "$v4_status $v4_err"
  capture v4_code llvm-objdump -d v4bx.k
  run_capture v4_run run_arm ./v4bx.k
  expect_eq "v4bx program ${fix:-plain}" "42" "$v4_run_status"
  if [ -n "$fix" ]; then
    expect_contains "BX rewritten" "mov	pc, r1" "$v4_code"
  else
    expect_contains "BX kept" "bx	r1" "$v4_code"
  fi
done
