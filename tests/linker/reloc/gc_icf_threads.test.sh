# Collection and folding over many objects, whose relocations are taken on
# several threads at once: every link, on one thread or on several and
# repeated, gives the same bytes; the unused functions of each object go,
# the identical ones fold, and the program still computes the same value.
source "$QUARN_E2E_LIB"
require_tools qemu-arm
require_dirs "$ARM_SYSROOT"

# 48 units, each with a function the chain from main reaches, one nothing
# reaches, and one that is the same code in every unit (folding keeps one).
# Every other unit calls it through a table.
n=48
objects=()
for ((i = 0; i < n; i++)); do
  next=$(( (i + 1) % n ))
  cat > u$i.c <<C
extern unsigned step$next(unsigned depth, unsigned acc);
__attribute__((noinline)) unsigned twin$i(unsigned x) { return x * 2654435761u + 17u; }
unsigned unused$i(unsigned x) { return x ^ $i; }
unsigned (*const table$i[])(unsigned) = { twin$i };
unsigned step$i(unsigned depth, unsigned acc)
{
  if (depth == 0)
    return acc;
  acc = ($((i % 2)) ? table$i[0](acc) : twin$i(acc)) + $i;
  return step$next(depth - 1, acc);
}
C
  compile_arm u$i.o u$i.c -march=armv7-a -ffunction-sections -fdata-sections
  objects+=(u$i.o)
done
write_file main.c <<'C'
#include <stdio.h>
extern unsigned step0(unsigned depth, unsigned acc);
int main(void) { printf("%u\n", step0(1000, 1)); return 0; }
C
compile_arm main.o main.c -march=armv7-a -ffunction-sections -fdata-sections

run_capture plain clang --target=$ARM_TRIPLE -march=armv7-a -mfloat-abi=hard \
  --ld-path="$QUARN" -o plain main.o "${objects[@]}"
expect_eq "plain link: $plain_err" 0 "$plain_status"
capture expected run_arm ./plain

for flags in --gc-sections --icf=all "--gc-sections --icf=all"; do
  name=out-${flags// /}
  name=${name//=/}
  # Through the compiler driver first, then directly with the same words,
  # on one thread and on several, a few times: the collector's tables are
  # filled from several threads, so a race would show as a changed byte.
  run_capture link clang --target=$ARM_TRIPLE -march=armv7-a -mfloat-abi=hard \
    --ld-path="$QUARN" -Wl,${flags// /,} -Wl,--print-gc-sections,--print-icf-sections \
    -o "$name" main.o "${objects[@]}"
  expect_eq "link with $flags: $link_err" 0 "$link_status"
  capture got run_arm "./$name"
  expect_eq "output of the $flags program" "$expected" "$got"
  if [[ $flags == *gc-sections* ]]; then
    expect_contains "$flags drops an unused function" "'.text.unused7' in file 'u7.o'" "$link_err"
    expect_not_contains "$flags keeps the chain" "'.text.step7'" "$link_err"
  fi
  if [[ $flags == *icf* ]]; then
    expect_contains "$flags folds the twins" \
      "ICF folding section '.text.twin47' in file 'u47.o' into '.text.twin0' in file 'u0.o'" \
      "$link_err"
  fi
  for ((r = 0; r < 3; r++)); do
    expect_same_on_threads "$name" clang --target=$ARM_TRIPLE -march=armv7-a -mfloat-abi=hard \
      --ld-path="$QUARN" -Wl,${flags// /,} main.o "${objects[@]}"
  done
done
