# Script symbols in a position-independent ARM program (clang's default):
# _end, __bss_start and _edata, set from "." between output sections,
# belong to the section before them and move with the program; a symbol
# the script sets to a number stays that number. The program runs as the
# one ld.lld links.
source "$QUARN_E2E_LIB"
source "$QUARN_SOURCE_DIR/tests/scriptlinker/kestrin-arm-common.sh"

write_file ends.c <<'SRC'
#include <stdio.h>
extern char _end[], __bss_start[], _edata[], fixed_place[];
static char buf[100];
int data_v = 3;
static int near(const char *a, const void *b) { long d = a - (const char *)b; return d > 0 && d < 4096; }
int main(void) {
  printf("%d %d %d %#lx\n", near(_end, buf), near(__bss_start, &data_v), near(_edata, &data_v),
         (unsigned long)fixed_place);
  return buf[0] + data_v;
}
SRC
compile_arm ends.o ends.c
for linker in "$KESTRIN" /usr/bin/ld.lld; do
  name=ends.$(basename "$linker")
  run_capture link clang --target=$ARM_TRIPLE -mfloat-abi=hard --ld-path="$linker" ends.o \
    -Wl,--defsym=fixed_place=0x1234 -o "$name"
  expect_eq "$name links: $link_err" 0 "$link_status"
  run_capture run run_arm "./$name"
  expect_eq "$name output" "1 1 1 0x1234" "$run_out"
  expect_eq "$name status" 3 "$run_status"
done
capture header llvm-readelf -h ends.kestrin
expect_contains "a position-independent program" "DYN" "$header"
capture symbols llvm-readelf -s ends.kestrin
for sym in _end __bss_start _edata; do
  line=$(awk -v s=$sym '$8 == s { print; exit }' <<< "$symbols")
  expect_not_contains "$sym is in a section" " ABS " "$line"
done
expect_contains "the number stays absolute" " ABS fixed_place" "$(grep fixed_place <<< "$symbols" | head -1)"

# A script's own symbols: one after a top-level assignment to "." belongs
# to the next section, the others to the section before them.
write_file order.t <<'EOF_T'
SECTIONS {
  .text 0x10000 : { *(.text*) }
  after_text = .;
  . = ALIGN(0x1000);
  before_data = .;
  .data : { *(.data*) }
  _end = .;
}
EOF_T
write_file order.s <<'ASM'
        .text
        .globl _start
_start: bx lr
        .data
        .word 1
ASM
compile_arm order.o order.s
run_capture link "$KESTRIN" -pie -o order order.o -T order.t
expect_eq "script link: $link_err" 0 "$link_status"
capture symbols llvm-readelf -S -s -W order
section_index() { sed 's/\[ */[/' <<< "$symbols" | awk -v n=$1 '$2 == n { gsub(/[][]/, "", $1); print $1 }'; }
symbol_index() { awk -v s=$1 '$8 == s { print $7; exit }' <<< "$symbols"; }
expect_eq "after_text in .text" "$(section_index .text)" "$(symbol_index after_text)"
expect_eq "before_data in .data" "$(section_index .data)" "$(symbol_index before_data)"
expect_eq "_end in .data" "$(section_index .data)" "$(symbol_index _end)"
