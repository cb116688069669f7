# kestrin links static ARM C and C++ programs, against the Debian armhf
# libraries, that run: relocations, the GOT, thread-local storage (local and
# general-dynamic), indirect functions, unwind tables and exceptions, a
# link run directly with the start files named, and the samples of the
# tree; every program behaves as the same program linked by quarn.
source "$QUARN_E2E_LIB"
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
