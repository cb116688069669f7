# Programs of the host (x86-64 Debian) linked with quarn, directly and
# through the compiler driver, and run natively: a dynamic C program, a PIE,
# a static program against libc.a (its string functions are indirect
# functions, run through IRELATIVE relocations that the start-up code finds
# between __rela_iplt_start and __rela_iplt_end), and a C++ program with
# exceptions, iostream, threads and thread-local data. Each prints what the
# same program linked with ld.lld prints.
source "$QUARN_E2E_LIB"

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
  strcpy(buffer, "quarn links x86-64");
  printf("%s: %zu letters, sum %d product %d tls %d\n", buffer, strlen(buffer),
         ops[0](40, 2), ops[1](6, 7), counter);
  fprintf(stdout, "%s\n", getenv("QUARN_TEST_WORD") ? getenv("QUARN_TEST_WORD") : "none");
  return argc + 2;
}
C
clang -O2 -fno-pic -c prog.c -o prog.o || fail "compile"
clang -O2 -fPIE -c prog.c -o prog_pie.o || fail "compile PIE"

export QUARN_TEST_WORD=hello
expected="quarn links x86-64: 18 letters, sum 42 product 42 tls 42
hello"

# check_run NAME: NAME runs, exits with 3 and prints the expected lines.
check_run() {
  run_capture run "./$1"
  expect_eq "$1 status" 3 "$run_status"
  expect_eq "$1 output" "$expected" "$run_out"
}

# The reference output of ld.lld.
clang -fuse-ld=lld -no-pie prog.o -o ref || fail "reference link"
run_capture ref ./ref
expect_eq "reference output" "$expected" "$ref_out"

for form in no-pie pie static; do
  obj=prog.o
  [ "$form" = pie ] && obj=prog_pie.o
  run_capture link clang --ld-path="$QUARN" "-$form" "$obj" -o "prog_$form"
  expect_eq "$form link status" 0 "$link_status"
  expect_eq "$form link messages" "" "$link_err"
  check_run "prog_$form"
done

headers=$(llvm-readelf -h -l -d -r -S prog_pie)
expect_contains "PIE type" "DYN (Shared object file)" "$headers"
expect_contains "PIE relative relocations" "R_X86_64_RELATIVE" "$headers"
expect_contains "PIE interpreter" "/lib64/ld-linux-x86-64.so.2" "$headers"
headers=$(llvm-readelf -h -l -d -r -S prog_no-pie)
expect_contains "executable type" "EXEC (Executable file)" "$headers"
expect_contains "PLT relocations" "R_X86_64_JUMP_SLOT" "$headers"
expect_contains "copy relocation of stdout" "R_X86_64_COPY" "$headers"
expect_contains "PLT unwind information" ".eh_frame" "$headers"

static=$(llvm-readelf -l -r -s prog_static)
expect_not_contains "static program has no interpreter" "INTERP" "$static"
expect_contains "IRELATIVE relocations" "R_X86_64_IRELATIVE" "$static"
expect_contains "start of the IRELATIVE relocations" "__rela_iplt_start" "$static"
start=$(llvm-readelf -s prog_static | awk '$8 == "__rela_iplt_start" { print $2 }')
end=$(llvm-readelf -s prog_static | awk '$8 == "__rela_iplt_end" { print $2 }')
count=$(llvm-readelf -r prog_static | grep -c R_X86_64_IRELATIVE)
expect_eq "IRELATIVE span" "$((count * 24))" "$((0x$end - 0x$start))"

# quarn called directly with the start files the driver would pass.
crt=/usr/lib/x86_64-linux-gnu
gcc_dir=$(dirname "$(clang -print-libgcc-file-name)")
gcc_dir=$(ls -d /usr/lib/gcc/x86_64-linux-gnu/* | sort -V | tail -n 1)
run_capture direct "$QUARN" -o prog_direct --dynamic-linker /lib64/ld-linux-x86-64.so.2 \
  "$crt/crt1.o" "$crt/crti.o" "$gcc_dir/crtbegin.o" prog.o -L"$gcc_dir" -L"$crt" -lc \
  "$gcc_dir/crtend.o" "$crt/crtn.o"
expect_eq "direct link status" 0 "$direct_status"
expect_eq "direct link messages" "" "$direct_err"
check_run prog_direct

# Immediate binding, relro, both hash tables and an unwind header.
run_capture now clang --ld-path="$QUARN" -no-pie prog.o -o prog_now \
  -Wl,-z,now,-z,relro,--hash-style=both,--eh-frame-hdr,--build-id
expect_eq "now link status" 0 "$now_status"
check_run prog_now
headers=$(llvm-readelf -d -l -S prog_now)
expect_contains "BIND_NOW" "NOW" "$headers"
expect_contains "relro segment" "GNU_RELRO" "$headers"

write_file prog.cc <<'CXX'
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

thread_local int per_thread = 5;

static int work(int i)
{
  if (i == 3)
    throw std::runtime_error("three");
  return i * 2;
}

int main()
{
  int sum = 0;
  for (int i = 0; i < 5; ++i)
    try {
      sum += work(i);
    } catch (const std::exception& e) {
      std::cout << "caught " << e.what() << "\n";
    }
  std::vector<std::thread> threads;
  std::vector<int> seen(4);
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([i, &seen] { per_thread += i; seen[i] = per_thread; });
  for (auto& t : threads)
    t.join();
  std::cout << "sum " << sum << " threads " << seen[0] << seen[1] << seen[2] << seen[3]
            << " main " << per_thread << std::endl;
}
CXX
clang++ -O2 -c prog.cc -o cxx.o || fail "compile C++"
clang++ -fuse-ld=lld cxx.o -o cxx_ref -pthread || fail "C++ reference link"
run_capture cxx_ref ./cxx_ref
expect_eq "C++ reference" "caught three
sum 14 threads 5678 main 5" "$cxx_ref_out"
for form in "" -static -pie; do
  run_capture link clang++ --ld-path="$QUARN" $form cxx.o -o "cxx$form" -pthread
  expect_eq "C++ $form link status" 0 "$link_status"
  expect_eq "C++ $form link messages" "" "$link_err"
  run_capture run "./cxx$form"
  expect_eq "C++ $form status" 0 "$run_status"
  expect_eq "C++ $form output" "$cxx_ref_out" "$run_out"
done
