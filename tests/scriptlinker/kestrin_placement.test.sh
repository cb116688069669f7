# kestrin placing sections and writing its output: a relocatable link of
# two ARM objects that quarn links into a program that runs; section
# addresses under scripts with MEMORY, AT, INSERT, SORT, KEEP, orphans and
# --gc-sections, read back from the output; and region overflow.
source "$QUARN_E2E_LIB"

PATH="$QUARN_BIN_DIR:$PATH"

cat > main.c <<'SRC'
#include <stdio.h>
extern int twice(int);
extern int counter;
int table[4] = {1, 2, 3, 4};
int shared_common;
int main(void) {
  counter += 5;
  shared_common = 7;
  printf("%d %d %d %d\n", twice(21), counter, table[2], shared_common);
  return 0;
}
SRC
cat > lib.c <<'SRC'
int counter = 10;
int shared_common;
static int helper(int x) { return x * 2; }
int twice(int x) { return helper(x) + (shared_common == 7); }
const char message[] = "hello";
SRC
compile_arm main.o main.c -fcommon
compile_arm lib.o lib.c -fcommon

# -r: one object with both inputs' sections, symbols and relocations
# moved to their output places; quarn links it and the program runs.
run_capture rel kestrin -r main.o lib.o -o both.o
expect_eq "-r status" "0" "$rel_status"
expect_eq "-r messages" "" "$rel_err"
capture header llvm-readelf -h both.o
expect_contains "-r type" "REL (Relocatable file)" "$header"
capture syms llvm-readelf -s both.o
expect_contains "-r keeps twice" "FUNC    GLOBAL DEFAULT     1 twice" "$syms"
expect_contains "-r common stays common" "COM shared_common" "$syms"
run_capture link clang --target=$ARM_TRIPLE -mfloat-abi=hard --ld-path="$QUARN" \
  both.o -o prog
expect_eq "quarn links kestrin's object" "0" "$link_status"
capture out run_arm ./prog
expect_eq "the program runs" "43 15 3 7" "$out"
# The object re-links on its own once more.
run_capture again kestrin -r both.o -o again.o
expect_eq "-r output re-links" "0" "$again_status"
run_capture link2 clang --target=$ARM_TRIPLE -mfloat-abi=hard --ld-path="$QUARN" \
  again.o -o prog2
capture out2 run_arm ./prog2
expect_eq "twice relocated" "43 15 3 7" "$out2"

# The same through the compiler driver.
run_capture driver clang --target=$ARM_TRIPLE -mfloat-abi=hard --ld-path="$QUARN_BIN_DIR/kestrin" \
  -r main.o lib.o -o driver.o
expect_eq "kestrin through clang" "0" "$driver_status"
run_capture link3 clang --target=$ARM_TRIPLE -mfloat-abi=hard --ld-path="$QUARN" driver.o -o prog3
capture out3 run_arm ./prog3
expect_eq "the driver's object runs" "43 15 3 7" "$out3"

# Freestanding objects under scripts: addresses read back from the output.
cat > start.c <<'SRC'
extern int twice(int);
extern int counter;
extern void fa(void), fb(void);
extern int __start_myorphan[], __stop_myorphan[];
int big[3];
int* bounds[2] = {__start_myorphan, __stop_myorphan};
int _start(void) { fa(); fb(); return twice(counter) + big[1]; }
SRC
compile_arm start.o start.c
cat > extra.s <<'SRC'
	.section .text.b,"ax",%progbits
	.globl fb
fb:	bx lr
	.section .text.a,"ax",%progbits
	.globl fa
fa:	bx lr
	.section .unused,"ax",%progbits
	.globl never
never:	bx lr
	.section .kept,"a",%progbits
	.word 7
	.section myorphan,"a",%progbits
	.word 9
SRC
compile_arm extra.o extra.s

# section NAME FILE: "ADDRESS SIZE" of section NAME.
section() {
  llvm-readelf -S -W "$2" | sed -n 's/^ *\[ *[0-9]*\] //p' | awk -v n="$1" '$1 == n { print $3, $5 }'
}
symbol() {
  llvm-readelf -s "$2" | awk -v n="$1" '$8 == n { print $2 }'
}

cat > mem.ld <<'SRC'
MEMORY { ROM (rx) : ORIGIN = 0x10000, LENGTH = 0x1000
         RAM (rw) : ORIGIN = 0x20000, LENGTH = 0x100 }
SECTIONS {
  .text : { *(.text) *(SORT(.text.*)) } > ROM
  .rodata : { *(.rodata*) KEEP(*(.kept)) } > ROM
  .data : { data_start = .; *(.data) } > RAM AT > ROM
  .bss : { *(.bss) *(COMMON) } > RAM
  data_load = LOADADDR(.data);
  /DISCARD/ : { *(.ARM.exidx*) *(.comment) *(.note.GNU-stack) }
}
SRC
run_capture mem kestrin -T mem.ld -e _start start.o lib.o extra.o -o mem.out --gc-sections
expect_eq "MEMORY link" "0" "$mem_status"
expect_eq "MEMORY messages" "" "$mem_err"
capture all_sections llvm-readelf -S mem.out
expect_eq ".text in ROM" "00010000" "$(section .text mem.out | cut -d' ' -f1)"
expect_eq ".data in RAM" "00020000" "$(section .data mem.out | cut -d' ' -f1)"
expect_eq "data_start" "00020000" "$(symbol data_start mem.out)"
# .data loads after what ROM holds last, the orphan myorphan.
# end NAME FILE: the address after section NAME.
end() {
  local s
  s=$(section "$1" "$2")
  printf %08x $((16#${s%% *} + 16#${s##* }))
}
rodata_end=$(end myorphan mem.out)
data_load=$(symbol data_load mem.out)
expect_eq "AT > ROM" "$rodata_end" "$data_load"
capture phdrs llvm-readelf -l mem.out
expect_contains "load address of .data" "0x00020000 0x$rodata_end" "$phdrs"
# SORT puts .text.a before .text.b; --gc-sections drops .unused and the
# unreferenced message, KEEP keeps .kept; the orphan myorphan is placed and
# bounded by its __start_ and __stop_ symbols.
fa=$(symbol fa mem.out)
fb=$(symbol fb mem.out)
[ "$((16#$fa))" -lt "$((16#$fb))" ] || fail "SORT: fa $fa should precede fb $fb"
expect_eq "gc drops never" "" "$(symbol never mem.out)"
expect_eq "gc drops message" "" "$(symbol message mem.out)"
expect_eq "KEEP keeps .kept alone in .rodata" "000004" "$(section .rodata mem.out | cut -d' ' -f2)"
orphan=$(section myorphan mem.out)
[ -n "$orphan" ] || fail "orphan myorphan not placed: $all_sections"
expect_eq "__start_" "${orphan%% *}" "$(symbol __start_myorphan mem.out)"
expect_eq "__stop_" "$(printf %08x $((16#${orphan%% *} + 4)))" "$(symbol __stop_myorphan mem.out)"
expect_eq "entry" "$(symbol _start mem.out | sed 's/^0*//')" \
  "$(llvm-readelf -h mem.out | awk '/Entry point/ { sub(/^0x/, "", $4); print $4 }')"

# Without --gc-sections .unused is placed as an orphan; with
# --orphan-handling=error it is reported as well.
run_capture orphan kestrin -T mem.ld -e _start start.o lib.o extra.o -o orphan.out --orphan-handling=error
expect_contains "orphan error" "error: unplaced orphan section \`.unused' from \`extra.o'" "$orphan_err"
expect_eq "orphan error fails" "1" "$orphan_status"
[ ! -e orphan.out ] || fail "a failed link leaves no output"

# A region too small: one report per region and the overflow amount.
sed 's/LENGTH = 0x100/LENGTH = 0x8/' mem.ld > small.ld
run_capture small kestrin -T small.ld -e _start start.o lib.o extra.o -o small.out --gc-sections
expect_eq "overflow fails" "1" "$small_status"
expect_contains "will not fit" "section \`.bss' will not fit in region \`RAM'" "$small_err"
# .data (4 bytes), the GOT entry start.o's GOT_PREL needs (4) and .bss
# (16) need 24 bytes of the 8.
expect_contains "overflowed by" "region \`RAM' overflowed by 16 bytes" "$small_err"

# INSERT AFTER with the built-in script: the script's section follows
# .text in the statements, so in addresses too.
cat > ins.ld <<'SRC'
SECTIONS { .inserted : { *(.kept) } }
INSERT AFTER .text;
SRC
run_capture ins kestrin -static -T ins.ld -e _start start.o lib.o extra.o -o ins.out
expect_eq "INSERT link" "0" "$ins_status"
order=$(llvm-readelf -S -W ins.out | sed -n 's/^ *\[ *[0-9]*\] //p' | awk '$1 ~ /^\.(text|inserted|rodata)$/ { printf "%s ", $1 }')
expect_eq "INSERT order" ".text .inserted .rodata " "$order"
text_end=$(end .text ins.out)
inserted=$(section .inserted ins.out | cut -d' ' -f1)
rodata=$(section .rodata ins.out | cut -d' ' -f1)
[ $((16#$text_end)) -le $((16#$inserted)) ] && [ $((16#$inserted)) -lt $((16#$rodata)) ] \
  || fail ".inserted at $inserted is not between .text's end $text_end and .rodata at $rodata"
printf 'SECTIONS { .inserted : { *(.kept) } }\nINSERT AFTER .nowhere;\n' > bad.ld
run_capture noins kestrin -static -T bad.ld -e _start start.o lib.o extra.o -o noins.out
expect_contains "unknown INSERT target" ".nowhere not found for insert" "$noins_err"
expect_eq "unknown INSERT target fails" "1" "$noins_status"

# SORT_BY_INIT_PRIORITY and ONLY_IF_RO: the statement whose inputs are not
# all read-only is skipped and a later one of the same name takes them.
cat > prio.s <<'SRC'
	.section .init_array.00200,"aw",%init_array
	.globl p200
p200:	.word 2
	.section .init_array.00100,"aw",%init_array
	.globl p100
p100:	.word 1
	.section .ctors.65434,"aw",%progbits
	.globl c101
c101:	.word 3
	.section .ctors.00000,"aw",%progbits
	.globl c65535
c65535:	.word 4
	.section .mixed,"aw",%progbits
	.globl mixed
mixed:	.word 5
SRC
compile_arm prio.o prio.s
cat > prio.ld <<'SRC'
SECTIONS {
  . = 0x30000;
  .text : { *(.text*) }
  .init_array : { *(SORT_BY_INIT_PRIORITY(.init_array.*)) }
  .ctors : { *(SORT_BY_INIT_PRIORITY(.ctors.*)) }
  .mixed : ONLY_IF_RO { ro_marker = .; *(.mixed) }
  .mixed : ONLY_IF_RW { rw_marker = .; *(.mixed) }
}
SRC
run_capture prio kestrin -T prio.ld -e _start start.o lib.o extra.o prio.o -o prio.out
expect_eq "priority link" "0" "$prio_status"
[ $((16#$(symbol p100 prio.out))) -lt $((16#$(symbol p200 prio.out))) ] || fail "00100 before 00200"
[ $((16#$(symbol c101 prio.out))) -lt $((16#$(symbol c65535 prio.out))) ] || fail ".ctors.65434 before .ctors.00000"
expect_eq "ONLY_IF_RW takes .mixed" "$(symbol rw_marker prio.out)" "$(symbol mixed prio.out)"

# Overlapping sections are reported once, by load address; two sections at
# one address switch the address check off.
printf 'SECTIONS { .a 0x1000 : { *(.text) } .b 0x1004 : { *(.rodata*) }\n  /DISCARD/ : { *(.ARM.exidx*) } }\n' > overlap.ld
run_capture overlap kestrin -T overlap.ld -e _start start.o lib.o extra.o -o overlap.out
expect_eq "overlap fails" "1" "$overlap_status"
expect_contains "LMA overlap" "section .b LMA [" "$overlap_err"
expect_contains "with .a" "overlaps section .a LMA [" "$overlap_err"
expect_not_contains "reported once" "VMA" "$overlap_err"
