# kestrin links ARM programs that run: static C and C++ programs against
# the Debian armhf libraries (relocations, the GOT, thread-local storage,
# indirect functions, unwind tables), a far ARM-to-Thumb call through a
# long-branch stub, a Thumb entry point; and every program behaves as the
# same program linked by quarn.
source "$QUARN_E2E_LIB"

if ! command -v qemu-arm > /dev/null || [ ! -e "$ARM_SYSROOT/lib/libc.a" ] \
   || [ -z "$ARM_GCC_DIR" ]; then
  echo "SKIP: qemu-arm or the armhf cross libraries are missing"
  exit 77
fi

source "$QUARN_SOURCE_DIR/tests/scriptlinker/kestrin-arm-common.sh"

# A static C program: stdio, malloc, string functions the C library picks
# at start-up (indirect functions, IRELATIVE), thread-local data.
write_file hello.c <<'SRC'
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
static __thread int per_thread = 3;
__thread int zeroed;
int main(int argc, char **argv) {
  char buf[64];
  snprintf(buf, sizeof buf, "hello %d %d", argc + per_thread, zeroed);
  puts(buf);
  char *p = malloc(100);
  strcpy(p, "copied");
  memcpy(p + 6, " twice", 7);
  puts(p);
  free(p);
  return 7;
}
SRC
compile_arm hello.o hello.c
link_both hello clang -static hello.o
same_behaviour hello "hello 4 0
copied twice" 7
capture hello_flags llvm-readelf -h hello.k
capture hello_q_flags llvm-readelf -h hello.q
expect_eq "header flags as quarn's (EABI 5, hard float)" \
  "$(grep Flags <<< "$hello_q_flags")" "$(grep Flags <<< "$hello_flags")"
capture hello_sections llvm-readelf -l hello.k
expect_contains "thread-local template" "TLS " "$hello_sections"
capture hello_syms llvm-readelf -s hello.k
expect_contains "the GOT's symbol is defined" "_GLOBAL_OFFSET_TABLE_" "$hello_syms"
iplt_start=$(awk '$8 == "__rel_iplt_start" { print $2 }' <<< "$hello_syms")
iplt_end=$(awk '$8 == "__rel_iplt_end" { print $2 }' <<< "$hello_syms")
[ -n "$iplt_start" ] && [ $((16#$iplt_end - 16#$iplt_start)) -gt 0 ] \
  || fail "no IRELATIVE relocations between __rel_iplt_start and __rel_iplt_end: $iplt_start $iplt_end"

# Thread-local data reached the general-dynamic way (GOT pairs of module
# and offset, __tls_get_addr) in a static program.
write_file tlsgd.c <<'SRC'
#include <stdio.h>
__thread int gd_var = 5;
static __thread int local_var = 7;
__attribute__((noinline)) int *gd_addr(void) { return &gd_var; }
__attribute__((noinline)) int *local_addr(void) { return &local_var; }
int main(void) {
  *gd_addr() += 1;
  *local_addr() += 2;
  printf("%d %d\n", gd_var, local_var);
  return 0;
}
SRC
compile_arm tlsgd.o tlsgd.c -fPIC -ftls-model=global-dynamic
link_both tlsgd clang -static tlsgd.o
same_behaviour tlsgd "6 9" 0

# kestrin run directly, with the start files named.
run_capture direct kestrin -static -o direct.k "$ARM_SYSROOT/lib/crt1.o" "$ARM_SYSROOT/lib/crti.o" \
  "$ARM_GCC_DIR/crtbeginT.o" -L"$ARM_GCC_DIR" -L"$ARM_SYSROOT/lib" hello.o \
  --start-group -lgcc -lgcc_eh -lc --end-group "$ARM_GCC_DIR/crtend.o" "$ARM_SYSROOT/lib/crtn.o"
expect_eq "direct link" "0 " "$direct_status $direct_err"
run_capture direct_run run_arm ./direct.k
expect_eq "direct output" "hello 4 0
copied twice" "$direct_run_out"

# C++: exceptions unwind through the merged, address-ordered unwind table
# (libstdc++ code without entries of its own gets EXIDX_CANTUNWIND), and
# iostream.
write_file exc.cc <<'SRC'
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
struct Code { int value; };
static int depth(int n) {
  if (n == 0)
    throw std::runtime_error("bottom");
  return depth(n - 1) + 1;
}
int main() {
  try { depth(4); } catch (const std::exception& e) { std::cout << "caught " << e.what() << "\n"; }
  try { throw Code{42}; } catch (Code c) { std::cout << "code " << c.value << "\n"; }
  std::map<std::string, int> m{{"a", 1}, {"b", 2}};
  std::cout << "map " << m["b"] << std::endl;
  return 3;
}
SRC
clang++ --target=$ARM_TRIPLE -mfloat-abi=hard -O1 -c exc.cc -o exc.o || fail "clang++ exc.cc"
link_both exc clang++ -static exc.o
same_behaviour exc "caught bottom
code 42
map 2" 3
capture exidx_order python3 - exc.k <<'PY'
import struct, subprocess, sys
data = open(sys.argv[1], 'rb').read()
for line in subprocess.run(['llvm-readelf', '-S', '-W', sys.argv[1]], capture_output=True,
                           text=True).stdout.splitlines():
    if 'ARM_EXIDX' in line:
        f = line.split(']')[1].split()
        addr, off, size = int(f[2], 16), int(f[3], 16), int(f[4], 16)
targets = []
for i in range(0, size, 8):
    w = struct.unpack_from('<I', data, off + i)[0] & 0x7fffffff
    targets.append((addr + i + (w - 0x80000000 if w & 0x40000000 else w)) & 0xffffffff)
print('sorted' if targets == sorted(targets) else 'unsorted')
PY
expect_eq "unwind table in address order" "sorted" "$exidx_order"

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
capture stub_code llvm-objdump -d far.k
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

# A value that does not fit its field, and a relocation kestrin does not
# apply: each is an error naming the place and the relocation, the status
# is 1 and no output is left.
write_file overflow.s <<'ASM'
        .text
        .global _start
_start:
        mov     r7, #1
        svc     #0
        .data
        .byte   big
ASM
compile_arm overflow.o overflow.s
run_capture ovf kestrin -static --defsym big=0x1234 overflow.o -o overflow.k
expect_clean_failure "overflow" ovf \
  "overflow.o:(.data+0x0): relocation truncated to fit: R_ARM_ABS8 against symbol \`big'" overflow.k
write_file unsupported.s <<'ASM'
        .text
        .global _start
_start:
        b       _start
        .reloc  ., R_ARM_SBREL32, _start
        .word   0
ASM
compile_arm unsupported.o unsupported.s
run_capture uns kestrin -static unsupported.o -o unsupported.k
expect_clean_failure "unsupported relocation" uns \
  "unsupported.o:(.text+0x4): dangerous relocation: unsupported relocation R_ARM_SBREL32" \
  unsupported.k

# A -pie output calling what no object or library defines fails with
# status 1 and leaves no output; so does a -shared one under -z defs.
run_capture pie kestrin -pie hello.o -o pie.k
expect_clean_failure "-pie" pie "undefined reference to \`puts'" pie.k
run_capture shared kestrin -shared -z defs hello.o -o shared.k
expect_clean_failure "-shared -z defs" shared "undefined reference to \`puts'" shared.k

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

# The samples of the tree, linked by both: the freestanding one with its
# own start code, the hosted one static.
samples=$QUARN_SOURCE_DIR/samples
clang --target=$ARM_TRIPLE -march=armv7-a -mfloat-abi=hard -O1 -fno-pic -c \
  "$samples/freestanding/start.s" -o sample_start.o || fail "sample start.s"
clang --target=$ARM_TRIPLE -march=armv7-a -mfloat-abi=hard -O1 -fno-pic -mthumb -c \
  "$samples/freestanding/hello.c" -o sample_hello.o || fail "sample hello.c"
run_capture sk kestrin -static -o sample.k sample_start.o sample_hello.o
expect_eq "freestanding sample: kestrin" "0" "$sk_status"
run_capture sq "$QUARN" -static -o sample.q sample_start.o sample_hello.o
expect_eq "freestanding sample: quarn" "0" "$sq_status"
capture sample_out bash -c 'qemu-arm ./sample.q; echo "status $?"'
case "$sample_out" in *"status 42") ;; *) fail "freestanding sample under quarn: $sample_out" ;; esac
same_behaviour sample "${sample_out%
status 42}" 42
compile_arm hosted.o "$samples/hosted/hello.c"
link_both hosted clang -static hosted.o
capture hosted_out run_arm ./hosted.q
same_behaviour hosted "$hosted_out" 0

# Big-endian ARM with --be8: instructions come out little-endian (also in
# the stub a Thumb B.W to ARM code needs), literals and data stay
# big-endian; without --be8 the code stays big-endian (BE32). Each runs
# under qemu-armeb as quarn's link of the same objects does.
if command -v qemu-armeb > /dev/null; then
  write_file be.s <<'ASM'
        .syntax unified
        .text
        .global _start
        .arm
_start:
        ldr     r1, =0x11223344
        ldr     r2, lit
        cmp     r1, r2
        movne   r0, #1
        bne     done
        bl      near_thumb              @ BLX
        bl      c_part_value            @ BLX to C compiled Thumb: 10
        add     r0, r0, r4              @ + 20 from ARM code behind a stub
        add     r0, r0, r5              @ + 12 from Thumb code
done:
        mov     r7, #1
        svc     #0
lit:
        .word   0x11223344
        .global arm_leaf
        .type   arm_leaf, %function
arm_leaf:
        mov     r4, #20
        bx      lr
        .thumb
        .type   near_thumb, %function
        .thumb_func
near_thumb:
        push    {lr}
        movs    r5, #12
        bl      thumb_to_arm
        pop     {pc}
        .type   thumb_to_arm, %function
        .thumb_func
thumb_to_arm:
        b.w     arm_leaf                @ cannot change state: a stub
ASM
  write_file be_part.c <<'SRC'
static volatile unsigned int word = 0x01020304;
int c_part_value(void) { return word == 0x01020304 ? 10 : 100; }
SRC
  compile_for armebv7a-linux-gnueabi be.o be.s
  compile_for armebv7a-linux-gnueabi be_part.o be_part.c -O1 -mthumb -ffreestanding
  for mode in be8 be32; do
    flag=; [ $mode = be8 ] && flag=--be8
    run_capture bk kestrin -m armelfb_linux_eabi $flag -static -o $mode.k be.o be_part.o
    expect_eq "$mode: kestrin links" "0 " "$bk_status $bk_err"
    run_capture bq "$QUARN" -EB $flag -static -o $mode.q be.o be_part.o
    expect_eq "$mode: quarn links" "0" "$bq_status"
    for linker in k q; do
      run_capture br qemu-armeb ./$mode.$linker
      expect_eq "$mode.$linker runs" "42" "$br_status"
    done
  done
  # EABI 5, BE8, and the soft-float flag (no input asks for VFP
  # arguments), as quarn writes them.
  capture be8_header llvm-readelf -h be8.k
  expect_contains "BE8 flags" "0x5800200" "$be8_header"
  capture be8_q_header llvm-readelf -h be8.q
  expect_contains "quarn's flags" "0x5800200" "$be8_q_header"
fi
