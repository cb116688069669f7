# A link with incremental data and a SECTIONS clause that places .text and
# .rodata by their contents: the sections get no room for updates (such an
# output is not updated in place), so no address moves back behind the
# clause's dot, the program runs, and the next link runs in full.
source "$QUARN_E2E_LIB"

write_file a.c <<'C'
#include <stdio.h>
const char msg[] = "hello";
int main(void) { puts(msg); return 0; }
C
write_file s.ld <<'L'
SECTIONS
{
  . = 0x400000 + SIZEOF_HEADERS;
  .interp : { *(.interp) }
  .dynsym : { *(.dynsym) }
  .dynstr : { *(.dynstr) }
  .rela.dyn : { *(.rela.dyn) }
  .rela.plt : { *(.rela.plt) }
  .init : { KEEP(*(.init)) }
  .plt : { *(.plt) }
  .text : { *(.text .text.*) }
  .fini : { KEEP(*(.fini)) }
  .rodata : { *(.rodata .rodata.*) }
  . = ALIGN(0x1000) + (. & 0xfff);
  .init_array : { KEEP(*(.init_array)) }
  .fini_array : { KEEP(*(.fini_array)) }
  .dynamic : { *(.dynamic) }
  .got : { *(.got) }
  .got.plt : { *(.got.plt) }
  .data : { *(.data .data.*) }
  .bss : { *(.bss .bss.*) }
}
L
clang -O1 -fno-pic -c a.c -o a.o || fail "compile"
for n in 1 2; do
  run_capture r clang -no-pie --ld-path="$QUARN" -Wl,-z,norelro,--incremental,-T,s.ld a.o -o prog
  expect_eq "link $n ($r_err)" 0 "$r_status"
  expect_not_contains "link $n: no address moves back" "moves backward" "$r_err"
  capture out ./prog
  expect_eq "link $n runs" "hello" "$out"
done
expect_contains "the second link is refused" "laid out by a SECTIONS" "$r_err"
