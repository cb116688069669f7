# -n and -N images: static, not page-aligned, no read-only-after-relocation
# area. A static C++ program (thread-local data, 8-aligned data after 4-
# aligned text) links through the compiler driver, every allocated section
# sits at an address aligned as it asks and congruent with its file offset,
# and the program runs.
source "$QUARN_E2E_LIB"

# misaligned_sections FILE: the allocated sections of FILE whose address is
# not a multiple of their alignment or not congruent with their offset.
misaligned_sections() {
  local name type addr off flags align bad=
  while read -r name type addr off _ _ flags _ _ align; do
    case $flags in *A*) ;; *) continue ;; esac
    [ "$align" -gt 1 ] || continue
    if [ $((16#$addr % align)) -ne 0 ] \
       || { [ "$type" != NOBITS ] && [ $(((16#$addr - 16#$off) % align)) -ne 0 ]; }; then
      bad+="$name at 0x$addr offset 0x$off alignment $align; "
    fi
  done < <(llvm-readelf -S -W "$1" | sed -n 's/^ *\[ *[0-9]*\] //p' | grep -E '^[^ ]+ +[A-Z_]+ +[0-9a-f]{8} ')
  echo "$bad"
}

write_file prog.cc <<'CXX'
#include <iostream>
#include <stdexcept>
#include <string>
static thread_local int calls = 1;
static double weights[3] = { 0.5, 1.5, 2.0 };
static int weigh(int n)
{
  if (n < 0)
    throw std::invalid_argument("negative");
  calls += n;
  return static_cast<int>(weights[n % 3] * 10);
}
int main()
{
  std::string text = "magic";
  try
    {
      weigh(-1);
    }
  catch (const std::exception& e)
    {
      text += std::string(" ") + e.what();
    }
  std::cout << text << " " << weigh(1) << " " << calls << std::endl;
  return 0;
}
CXX
cxx_flags=(--target=$ARM_TRIPLE -march=armv7-a -mfloat-abi=hard -O1)
clang++ "${cxx_flags[@]}" -c prog.cc -o prog.o || fail "clang++ could not compile prog.cc"

for magic in -n -N "-N -z relro" --nmagic --omagic; do
  run_capture link clang++ "${cxx_flags[@]}" -static --ld-path="$QUARN" prog.o -o prog \
    -Wl,"${magic// /,}"
  expect_eq "link status with $magic ($link_err)" 0 "$link_status"
  run_capture run run_arm ./prog
  expect_eq "exit status with $magic ($run_err)" 0 "$run_status"
  expect_eq "output with $magic" "magic negative 15 2" "$run_out"

  headers=$(llvm-readelf -S -l -W prog)
  expect_not_contains "no relro area with $magic" "GNU_RELRO" "$headers"
  expect_eq "misaligned sections with $magic" "" "$(misaligned_sections prog)"
done
[ "$(llvm-readelf -l prog | grep -c LOAD)" -eq 1 ] || fail "-N does not put everything in one segment"

# 4-aligned code that ends on an odd word, then 8-aligned data: the data
# segment starts 8-aligned in memory and in the file alike.
for pad in 0 1; do
  {
    printf '        .syntax unified\n        .text\n        .globl _start\n'
    printf '_start: ldr r1, =value\n        ldr r0, [r1]\n        ldr r2, [r1, #4]\n'
    printf '        add r0, r0, r2\n        mov r7, #1\n        svc #0\n'
    [ $pad -eq 0 ] || printf '        nop\n'
    printf '        .data\n        .p2align 3\nvalue:  .word 40, 2\n'
  } > start$pad.s
  compile_arm start$pad.o start$pad.s
  for magic in -n -N; do
    run_capture link "$QUARN" $magic -o small start$pad.o
    expect_eq "link status of the small program with $magic ($link_err)" 0 "$link_status"
    expect_eq "misaligned small sections with $magic, pad $pad" "" "$(misaligned_sections small)"
    run_capture run run_arm ./small
    expect_eq "small exit status with $magic, pad $pad" 42 "$run_status"
  done
done
