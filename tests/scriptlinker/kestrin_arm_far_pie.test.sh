# kestrin links position-independent ARM programs whose code is larger than
# a branch reaches: calls between ARM and Thumb code and into the shared C
# library's PLT go through long-branch stubs, and since nothing relocates a
# stub at load time, the stubs must find their targets PC-relatively. Each
# program runs under qemu and behaves as the same program linked by quarn.
source "$QUARN_E2E_LIB"

source "$QUARN_SOURCE_DIR/tests/scriptlinker/kestrin-arm-common.sh"

# stub_words EXE: how many words of EXE's .text are the first word of an
# absolute stub (ldr pc, [pc, #-4] in ARM, ldr.w pc, [pc] in Thumb) and how
# many are a PC-relative stub's jump (add pc, pc, r12).
stub_words() {
  python3 - "$1" <<'PY'
import struct, subprocess, sys
data = open(sys.argv[1], 'rb').read()
for line in subprocess.run(['llvm-readelf', '-S', '-W', sys.argv[1]], capture_output=True,
                           text=True).stdout.splitlines():
    if '] .text ' in line:
        f = line.split(']')[1].split()
        off, size = int(f[3], 16), int(f[4], 16)
words = struct.unpack_from('<%dI' % (size // 4), data, off)
absolute = sum(1 for w in words if w in (0xe51ff004, 0xf000f85f))
relative = sum(1 for w in words if w == 0xe08ff00c)
print('absolute %d relative %s' % (absolute, 'some' if relative else 'none'))
PY
}

# The code lies in this order: the PLT, near_thumb (Thumb), 34 MiB, then
# main (ARM) and far_thumb (Thumb). main calls printf in the PLT and
# near_thumb, which calls back into main's file; far_thumb calls puts.
write_file near_thumb.c <<'SRC'
int far_arm(int x);
int near_thumb(int x) { return far_arm(x) * 2 + 1; }
SRC
write_file far_pad.s <<'SRC'
	.section .text.pad,"ax",%progbits
	.space 0x2200000
SRC
write_file far_main.c <<'SRC'
#include <stdio.h>
int near_thumb(int x);
int far_thumb(const char *s);
int far_arm(int x) { return x * 3; }
__attribute__((noinline)) int jump_to_thumb(int x) { return near_thumb(x); }
int main(void) {
  printf("far %d tail %d\n", near_thumb(5), jump_to_thumb(2));
  return far_thumb("thumb to the PLT");
}
SRC
write_file far_thumb.c <<'SRC'
#include <stdio.h>
int far_thumb(const char *s) { return puts(s) > 0 ? 4 : 1; }
SRC
compile_arm near_thumb.o near_thumb.c -mthumb -fPIE
compile_arm far_pad.o far_pad.s
compile_arm far_main.o far_main.c -O2 -marm -fPIE
compile_arm far_thumb.o far_thumb.c -mthumb -fPIE
link_both far clang -pie near_thumb.o far_pad.o far_main.o far_thumb.o
same_behaviour far "far 31 tail 13
thumb to the PLT" 4
capture far_stubs stub_words far.k
expect_eq "far.k: PC-relative stubs only" "absolute 0 relative some" "$far_stubs"

# The same program through kestrin directly (the run the compiler driver
# would make, without the driver).
run_capture lk "$KESTRIN" -pie -X --hash-style=both -m armelf_linux_eabi \
  -dynamic-linker /lib/ld-linux-armhf.so.3 -o far_direct.k \
  "$ARM_SYSROOT/lib/Scrt1.o" "$ARM_SYSROOT/lib/crti.o" "$ARM_GCC_DIR/crtbeginS.o" \
  near_thumb.o far_pad.o far_main.o far_thumb.o \
  -L"$ARM_GCC_DIR" -L"$ARM_SYSROOT/lib" -lc -lgcc "$ARM_GCC_DIR/crtendS.o" "$ARM_SYSROOT/lib/crtn.o"
expect_eq "kestrin links directly" "0 " "$lk_status $lk_err"
run_capture run run_arm ./far_direct.k
expect_eq "direct link's output" "far 31 tail 13
thumb to the PLT" "$run_out"
expect_eq "direct link's status" "4" "$run_status"

# C++ against the shared C++ library: an exception thrown by far Thumb code
# is caught by its ARM caller, and the program's far calls into the
# library's PLT go through stubs.
write_file throw_far.cc <<'SRC'
#include <stdexcept>
#include <string>
int thrower(int x) {
  if (x > 2) throw std::runtime_error("far " + std::to_string(x));
  return x;
}
SRC
write_file catch_far.cc <<'SRC'
#include <iostream>
#include <stdexcept>
int thrower(int x);
int main() {
  int sum = 0;
  for (int x = 1; x <= 4; ++x)
    try { sum += thrower(x); } catch (const std::exception &e) { std::cout << e.what() << "\n"; }
  std::cout << "sum " << sum << std::endl;
  return 0;
}
SRC
compile_arm throw_far.o throw_far.cc -mthumb -fPIE
compile_arm catch_far.o catch_far.cc -marm -fPIE
link_both cxx_far clang++ -pie throw_far.o far_pad.o catch_far.o
same_behaviour cxx_far "far 3
far 4
sum 3" 0
capture cxx_stubs stub_words cxx_far.k
expect_eq "cxx_far.k: PC-relative stubs only" "absolute 0 relative some" "$cxx_stubs"
