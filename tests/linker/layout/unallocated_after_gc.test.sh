# Collection and folding drop only sections in memory: those outside it
# (debugging data, merged strings outside memory, sections of the user's
# own) come out exactly as in a link without collection, once each, on one
# thread or several.
source "$QUARN_E2E_LIB"
require_tools qemu-arm llvm-readelf llvm-objdump
require_dirs "$ARM_SYSROOT"

n=6
objects=()
for ((i = 0; i < n; i++)); do
  cat > u$i.c <<C
const char *note$i(void) { return "unit $i"; }
int unused$i(int x) { return x * $i + 1; }
int used$i(int x) { return x + $i; }
__asm__(".section .user_notes,\"\",%progbits\n .ascii \"note of unit $i\\\\n\"\n"
        ".section .user_strings,\"MS\",%progbits,1\n .asciz \"shared string\"\n"
        " .asciz \"string of unit $i\"\n .text");
C
  compile_arm u$i.o u$i.c -march=armv7-a -g -ffunction-sections -fdata-sections
  objects+=(u$i.o)
done
{
  echo '#include <stdio.h>'
  for ((i = 0; i < n; i++)); do echo "int used$i(int);"; done
  echo 'int main(void) { int s = 0;'
  for ((i = 0; i < n; i++)); do echo "  s += used$i($i);"; done
  echo '  printf("%d\n", s); return 0; }'
} > main.c
compile_arm main.o main.c -march=armv7-a -g

link=(clang --target=$ARM_TRIPLE -march=armv7-a -mfloat-abi=hard --ld-path="$QUARN" main.o
      "${objects[@]}")
run_capture plain "${link[@]}" -o plain
expect_eq "plain link: $plain_err" 0 "$plain_status"
capture expected run_arm ./plain
expect_eq "the plain program" 30 "$expected"

# Name, type and size of every section outside memory.
unallocated() {
  llvm-readelf -S -W "$1" | awk '{ sub(/^ *\[ *[0-9]+\] */, "") }
    $1 ~ /^\.(debug_|user_|comment)/ { print $1, $2, $5 }'
}
capture plain_sections unallocated plain
expect_contains "the plain link's own notes" ".user_notes PROGBITS" "$plain_sections"
capture plain_notes llvm-objdump -s -j .user_notes -j .user_strings plain
plain_notes=${plain_notes#*file format*$'\n'}

for flags in --gc-sections --icf=all "--gc-sections --icf=all"; do
  name=out${flags// /}
  name=${name//[=-]/}
  run_capture gc "${link[@]}" -Wl,${flags// /,} -Wl,--print-gc-sections -o "$name"
  expect_eq "link with $flags: $gc_err" 0 "$gc_status"
  capture got run_arm "./$name"
  expect_eq "output of the $flags program" "$expected" "$got"
  [[ $flags != *gc-sections* ]] \
    || expect_contains "$flags drops" "'.text.unused3' in file 'u3.o'" "$gc_err"
  capture sections unallocated "$name"
  expect_eq "sections outside memory with $flags" "$plain_sections" "$sections"
  capture notes llvm-objdump -s -j .user_notes -j .user_strings "$name"
  expect_eq "the user's sections with $flags" "$plain_notes" "${notes#*file format*$'\n'}"
  expect_same_on_threads "$name" "${link[@]}" -Wl,${flags// /,} -Wl,--print-gc-sections
done
