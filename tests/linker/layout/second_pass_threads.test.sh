# The layout pass after collection and folding, which places the sections
# the two kept once their tables were filled on several threads: for each
# kind of link below, the output and the lists of dropped and folded
# sections are the same on one thread and on several, and the programs
# run. The kinds cover what that pass treats apart: unwind
# sections, C++ groups, constructor lists renamed into .init_array, debug
# sections read for --gdb-index, and a SECTIONS clause (which names the
# output sections itself).
source "$QUARN_E2E_LIB"
require_tools qemu-arm clang++
require_dirs "$ARM_SYSROOT"

n=12
objects=()
for ((i = 0; i < n; i++)); do
  cat > u$i.cc <<CC
#include <stdexcept>
template<int N> struct Box { __attribute__((noinline)) int get(int x) const { return x + N; } };
__attribute__((noinline)) int same$i(int x) { return x * 7 + 3; }
int unused$i(int x) { return x ^ $i; }
int pick$i(int x)
{
  if (x < 0)
    throw std::runtime_error("negative");
  return Box<$((i % 3))>().get(same$i(x)) + $i;
}
__attribute__((constructor(${i}01))) static void early$i() {}
CC
  compile_arm u$i.o u$i.cc -march=armv7-a -g -ffunction-sections -fdata-sections
  objects+=(u$i.o)
done
{
  echo '#include <cstdio>'
  echo '#include <stdexcept>'
  for ((i = 0; i < n; i++)); do echo "int pick$i(int);"; done
  echo 'int main() {'
  echo '  int sum = 0;'
  for ((i = 0; i < n; i++)); do echo "  sum += pick$i($i);"; done
  echo '  try { pick3(-1); } catch (const std::runtime_error& e) { std::printf("caught %s\n", e.what()); }'
  echo '  std::printf("%d\n", sum);'
  echo '}'
} > main.cc
compile_arm main.o main.cc -march=armv7-a -g -ffunction-sections -fdata-sections

# The script names the usual sections itself and leaves the rest to the
# defaults. Code, read-only data and writable data each start a page of
# their own: a segment that shares a page with the one before it takes
# that page's permissions when the loader maps it, and code on it can no
# longer run.
write_file order.lds <<'LDS'
SECTIONS
{
  . = 0x10000 + SIZEOF_HEADERS;
  .text : { *(.text .text.*) }
  . = ALIGN(0x10000) + (. & 0xffff);
  .rodata : { *(.rodata .rodata.*) }
  .ARM.extab : { *(.ARM.extab .ARM.extab.*) }
  .ARM.exidx : { *(.ARM.exidx .ARM.exidx.*) }
  . = ALIGN(0x10000) + (. & 0xffff);
  .init_array : { *(SORT(.init_array.*)) *(.init_array) }
  .data : { *(.data .data.*) }
}
LDS

link_arm_cxx plain main.o "${objects[@]}"
capture expected run_arm ./plain
expect_contains "the plain program" "caught negative" "$expected"

kinds=("" "-Wl,--gdb-index" "-Wl,-T,order.lds")
for kind in "${kinds[@]}"; do
  for flags in --gc-sections --icf=all "--gc-sections --icf=all"; do
    name=out${flags// /}${kind//[^a-z]/}
    name=${name//[=-]/}
    link=(clang++ --target=$ARM_TRIPLE -march=armv7-a -mfloat-abi=hard --ld-path="$QUARN"
          $kind -Wl,${flags// /,} -Wl,--print-gc-sections,--print-icf-sections main.o
          "${objects[@]}")
    run_capture one "${link[@]}" -Wl,--no-threads -o "$name"
    expect_eq "$flags $kind on one thread: $one_err" 0 "$one_status"
    [[ $flags != *gc-sections* ]] \
      || expect_contains "$flags $kind drops" "'.text._Z7unused5i' in file 'u5.o'" "$one_err"
    [[ $flags != *icf* ]] \
      || expect_contains "$flags $kind folds" "'.text._Z5same7i' in file 'u7.o'" "$one_err"
    capture got run_arm "./$name"
    expect_eq "output of $flags $kind" "$expected" "$got"
    expect_exidx_ascending "$name"
    for threads in --threads,--thread-count=3 --threads,--thread-count=8; do
      run_capture many "${link[@]}" -Wl,$threads -o "$name.many"
      expect_eq "$flags $kind with $threads: $many_err" 0 "$many_status"
      cmp -s "$name" "$name.many" || fail "$flags $kind with $threads differs from one thread"
      expect_eq "what $flags $kind with $threads reports" "$one_err" "$many_err"
    done
  done
done
