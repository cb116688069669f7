# The layout pass after collection and folding, with threads and without
# any list of dropped sections asked for: objects decide apart, and output
# sections with thousands of inputs (code, the ARM unwind index) are filled
# each on a thread of its own, beside the one that fills the rest (merged
# strings, constructor lists). For each kind of link the output is the same
# on one thread and on several, and the program runs. The x86-64 program
# adds unwind frames and padding between aligned functions. A few
# functions of every unit sit in rarely or often run code, whose names
# make the code section sort its inputs from the first of them on.
source "$QUARN_E2E_LIB"
require_tools clang++ qemu-arm
require_dirs "$ARM_SYSROOT"

# gen_unit OUT UNIT COUNT: a C++ unit of COUNT used functions, each with an
# unused one beside it; every third used one computes the same thing, and
# a few go to sections named as rarely or often run.
gen_unit() {
  local out=$1 unit=$2 count=$3 i place
  {
    echo "extern \"C\" int puts(const char*);"
    for ((i = 0; i < count; i++)); do
      place=
      if ((i % 37 == 5)); then
        place="__attribute__((section(\".text.unlikely.f${unit}_$i\")))"
      elif ((i % 41 == 7)); then
        place="__attribute__((section(\".text.hot.f${unit}_$i\")))"
      fi
      if ((i % 3 == 0)); then
        echo "__attribute__((noinline)) $place int f${unit}_$i(int x) { return x * 5 + 1; }"
      else
        echo "__attribute__((noinline)) $place int f${unit}_$i(int x) { return x * $((i + 2)) + $unit; }"
      fi
      echo "__attribute__((noinline)) int g${unit}_$i(int x) { return x - $i; }"
    done
    echo "const char* text$unit() { return \"unit $unit\"; }"
    echo "static int seen$unit;"
    echo "__attribute__((constructor)) static void init$unit() { seen$unit = $unit; }"
    echo "int run$unit(int x) {"
    echo "  int sum = seen$unit;"
    for ((i = 0; i < count; i++)); do echo "  sum += f${unit}_$i(x + $i);"; done
    echo "  return sum;"
    echo "}"
  } > "$out"
}

units=24
per_unit=100
gen_main() {
  {
    echo '#include <cstdio>'
    for ((u = 0; u < units; u++)); do
      echo "int run$u(int); const char* text$u();"
    done
    echo 'int main() {'
    echo '  long sum = 0;'
    for ((u = 0; u < units; u++)); do echo "  sum += run$u($u);"; done
    echo '  std::printf("%s %s %ld\n", text0(), text23(), sum);'
    echo '}'
  } > main.cc
}
gen_main
for ((u = 0; u < units; u++)); do gen_unit u$u.cc $u $per_unit; done

# check_kinds PREFIX RUNNER LINK...: links with each kind of collection and
# folding on one thread and on several; the outputs match and run as the
# plain link does.
check_kinds() {
  local prefix=$1 runner=$2 flags name threads expected got
  shift 2
  run_capture plain "$@" -o "$prefix.plain"
  expect_eq "$prefix plain link: $plain_err" 0 "$plain_status"
  capture expected $runner "./$prefix.plain"
  expect_contains "$prefix plain program" "unit 0 unit 23" "$expected"
  for flags in --gc-sections --icf=all "--gc-sections --icf=all"; do
    name=$prefix${flags// /}
    name=${name//[=-]/}
    run_capture one "$@" -Wl,${flags// /,} -Wl,--no-threads -o "$name"
    expect_eq "$prefix $flags on one thread: $one_err" 0 "$one_status"
    capture got $runner "./$name"
    expect_eq "$prefix output of $flags" "$expected" "$got"
    for threads in --threads --threads,--thread-count=3 --threads,--thread-count=8; do
      run_capture many "$@" -Wl,${flags// /,} -Wl,$threads -o "$name.many"
      expect_eq "$prefix $flags with $threads: $many_err" 0 "$many_status"
      cmp -s "$name" "$name.many" || fail "$prefix $flags with $threads differs from one thread"
    done
  done
  # What was dropped and kept shows: the unused functions went.
  run_capture gc "$@" -Wl,--gc-sections,--threads -o "$prefix.gc"
  capture syms llvm-readelf -s --wide "$prefix.gc"
  expect_not_contains "$prefix dropped" "_Z5g3_17i" "$syms"
  expect_contains "$prefix kept" "_Z5f3_17i" "$syms"
}

objects=()
for ((u = 0; u < units; u++)); do
  compile_arm u$u.o u$u.cc -march=armv7-a -ffunction-sections -fdata-sections
  objects+=(u$u.o)
done
compile_arm main.o main.cc -march=armv7-a -ffunction-sections -fdata-sections
check_kinds arm run_arm clang++ --target=$ARM_TRIPLE -march=armv7-a -mfloat-abi=hard \
  --ld-path="$QUARN" main.o "${objects[@]}"
expect_exidx_ascending arm.plain
for name in armgcsections armicfall armgcsectionsicfall; do
  expect_exidx_ascending $name
done

objects=()
for ((u = 0; u < units; u++)); do
  clang++ -O1 -c -ffunction-sections -fdata-sections -falign-functions=32 u$u.cc -o x$u.o \
    || fail "clang++ could not compile u$u.cc"
  objects+=(x$u.o)
done
clang++ -O1 -c -ffunction-sections main.cc -o xmain.o || fail "clang++ could not compile main.cc"
check_kinds x86 "" clang++ --ld-path="$QUARN" xmain.o "${objects[@]}"
