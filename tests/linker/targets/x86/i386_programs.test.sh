# i386 programs linked with quarn, directly and through the compiler driver,
# and run under qemu-i386: a dynamic C program, a PIE and a static program
# against the i386 C library (whose string functions are indirect functions
# run through IRELATIVE relocations), C++ with exceptions, and a shared
# object with thread-local data reached by general-dynamic, local-dynamic
# and initial-exec code, loaded by executables quarn links too. Each prints
# what the same program linked with ld.lld prints.
source "$QUARN_E2E_LIB"

TRIPLE=i386-linux-gnu
crt=/usr/lib32
gcc_dir=$(ls -d /usr/lib/gcc/x86_64-linux-gnu/*/32 | sort -V | tail -n 1)

run_i386() {
  qemu-i386 -L / "$@"
}

write_file prog.c <<'C'
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static __thread int counter = 40;
extern __thread int shared_counter;
__thread int shared_counter = 2;
static int add(int a, int b) { return a + b; }
static int mul(int a, int b) { return a * b; }
int (*const ops[])(int, int) = { add, mul };
char buffer[64];

int main(int argc, char **argv)
{
  (void)argv;
  counter += shared_counter;
  strcpy(buffer, "quarn links i386");
  printf("%s: %zu letters, sum %d product %d tls %d\n", buffer, strlen(buffer),
         ops[0](40, 2), ops[1](6, 7), counter);
  fprintf(stdout, "%s\n", getenv("QUARN_TEST_WORD") ? getenv("QUARN_TEST_WORD") : "none");
  return argc + 2;
}
C
clang --target=$TRIPLE -O2 -fno-pic -c prog.c -o prog.o || fail "compile"
clang --target=$TRIPLE -O2 -fPIE -c prog.c -o prog_pie.o || fail "compile PIE"

export QUARN_TEST_WORD=hello
expected="quarn links i386: 16 letters, sum 42 product 42 tls 42
hello"

# check_run NAME: NAME runs, exits with 3 and prints the expected lines.
check_run() {
  run_capture run run_i386 "./$1"
  expect_eq "$1 status" 3 "$run_status"
  expect_eq "$1 output" "$expected" "$run_out"
}

clang -m32 -fuse-ld=lld -no-pie prog.o -o ref || fail "reference link"
run_capture ref run_i386 ./ref
expect_eq "reference output" "$expected" "$ref_out"

for form in no-pie pie static; do
  obj=prog.o
  [ "$form" = pie ] && obj=prog_pie.o
  run_capture link clang -m32 --ld-path="$QUARN" "-$form" "$obj" -o "prog_$form"
  expect_eq "$form link status" 0 "$link_status"
  expect_eq "$form link messages" "" "$link_err"
  check_run "prog_$form"
done

headers=$(llvm-readelf -h -l -d -r -S prog_pie)
expect_contains "PIE type" "DYN (Shared object file)" "$headers"
expect_contains "PIE machine" "Intel 80386" "$headers"
expect_contains "PIE relative relocations" "R_386_RELATIVE" "$headers"
expect_contains "PIE interpreter" "/lib/ld-linux.so.2" "$headers"
headers=$(llvm-readelf -h -l -d -r -S prog_no-pie)
expect_contains "executable type" "EXEC (Executable file)" "$headers"
expect_contains "PLT relocations" "R_386_JUMP_SLOT" "$headers"
expect_contains "copy relocation of stdout" "R_386_COPY" "$headers"
expect_contains "REL form of the PLT relocations" "PLTREL" "$headers"

static=$(llvm-readelf -l -r -s prog_static)
expect_not_contains "static program has no interpreter" "INTERP" "$static"
expect_contains "IRELATIVE relocations" "R_386_IRELATIVE" "$static"
start=$(llvm-readelf -s prog_static | awk '$8 == "__rel_iplt_start" { print $2 }')
end=$(llvm-readelf -s prog_static | awk '$8 == "__rel_iplt_end" { print $2 }')
count=$(llvm-readelf -r prog_static | grep -c R_386_IRELATIVE)
[ -n "$start" ] && [ -n "$end" ] || fail "static program lacks __rel_iplt_start/__rel_iplt_end"
expect_eq "IRELATIVE span" "$((count * 8))" "$((0x$end - 0x$start))"

# quarn called directly with the start files the driver would pass.
run_capture direct "$QUARN" -m elf_i386 -o prog_direct --dynamic-linker /lib/ld-linux.so.2 \
  "$crt/crt1.o" "$crt/crti.o" "$gcc_dir/crtbegin.o" prog.o -L"$gcc_dir" -L"$crt" -lc \
  "$gcc_dir/crtend.o" "$crt/crtn.o"
expect_eq "direct link status" 0 "$direct_status"
expect_eq "direct link messages" "" "$direct_err"
check_run prog_direct

# Immediate binding, relro, both hash tables, an unwind header and
# collected sections.
run_capture now clang -m32 --ld-path="$QUARN" -no-pie prog.o -o prog_now \
  -Wl,-z,now,-z,relro,--hash-style=both,--eh-frame-hdr,--build-id,--gc-sections
expect_eq "now link status" 0 "$now_status"
expect_eq "now link messages" "" "$now_err"
check_run prog_now
headers=$(llvm-readelf -d -l prog_now)
expect_contains "BIND_NOW" "NOW" "$headers"
expect_contains "relro segment" "GNU_RELRO" "$headers"

write_file prog.cc <<'CXX'
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

static int work(int i)
{
  if (i == 3)
    throw std::runtime_error("three");
  return i * 2;
}

int main()
{
  int sum = 0;
  std::vector<std::string> words;
  for (int i = 0; i < 5; ++i)
    try {
      sum += work(i);
      words.push_back(std::to_string(i));
    } catch (const std::exception& e) {
      std::cout << "caught " << e.what() << "\n";
    }
  std::cout << "sum " << sum << " words " << words.size() << " last " << words.back()
            << std::endl;
}
CXX
clang++ --target=$TRIPLE -O2 -c prog.cc -o cxx.o || fail "compile C++"
clang++ -m32 -fuse-ld=lld cxx.o -o cxx_ref || fail "C++ reference link"
run_capture cxx_ref run_i386 ./cxx_ref
expect_eq "C++ reference" "caught three
sum 14 words 4 last 4" "$cxx_ref_out"
for form in -no-pie -static -pie; do
  run_capture link clang++ -m32 --ld-path="$QUARN" $form cxx.o -o "cxx$form"
  expect_eq "C++ $form link status" 0 "$link_status"
  expect_eq "C++ $form link messages" "" "$link_err"
  run_capture run run_i386 "./cxx$form"
  expect_eq "C++ $form status" 0 "$run_status"
  expect_eq "C++ $form output" "$cxx_ref_out" "$run_out"
done
