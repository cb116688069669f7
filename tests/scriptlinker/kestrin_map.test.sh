# kestrin's link map and --print-memory-usage table on assembled ARM
# fixtures of known sizes: the memory configuration, a long input-section
# name moved to its own line, symbol values under their sections, the
# values of script assignments (a symbol's own value in brackets, an
# unused PROVIDE), data statements, commons, discarded sections, and the
# usage table with the default region anywhere in the region list.
source "$QUARN_E2E_LIB"

PATH="$QUARN_BIN_DIR:$PATH"

cat > a.s <<'SRC'
  .section .text.startup.main,"ax",%progbits
  .globl main
main:
  .word 0, 0
  .text
  .globl start
start:
  .word 1
  .data
  .globl counter
counter:
  .word 5
  .comm shared,8,4
SRC
cat > b.s <<'SRC'
  .text
  .globl helper
helper:
  .word 2, 3
  .section .rodata,"a",%progbits
  .globl message
message:
  .asciz "hi"
  .comm shared,4,4
  .section .unused,"a",%progbits
  .word 9
SRC
compile_arm a.o a.s
compile_arm b.o b.s

cat > map.ld <<'SRC'
MEMORY
{
  flash (rx) : ORIGIN = 0x8000, LENGTH = 0x20000
  ram (rw!x) : ORIGIN = 0x20000000, LENGTH = 64K
}
SECTIONS
{
  .text : { *(.text.startup*) *(.text) *(.rodata) } > flash
  .data : { *(.data) y = 5; x = x + 1; PROVIDE(unused = 1); LONG(0x1234) } > ram AT > flash
  .bss : { *(COMMON) } > ram
  /DISCARD/ : { *(.unused) }
}
x = 7;
SRC
run_capture link kestrin -T map.ld a.o b.o -o prog -Map prog.map --print-memory-usage -e start
expect_eq "link status" 0 "$link_status"
map=$(cat prog.map)
s16='                '

expect_contains "memory configuration" "
Memory Configuration

Name             Origin             Length             Attributes
flash            0x0000000000008000 0x0000000000020000 xr
ram              0x0000000020000000 0x0000000000010000 rw !x
*default*        0x0000000000000000 0xffffffffffffffff
" "$map"
expect_contains "an 18-character section name moves its address down" "
.text           0x0000000000008000       0x17
 *(.text.startup*)
 .text.startup.main
${s16}0x0000000000008000        0x8 a.o
${s16}0x0000000000008000                main
 *(.text)
 .text          0x0000000000008008        0x4 a.o
${s16}0x0000000000008008                start
 .text          0x000000000000800c        0x8 b.o
${s16}0x000000000000800c                helper
" "$map"
# The linker's empty unwind table and relocations, orphans of read-only
# data, follow .text in flash, so the data's load address is aligned.
expect_contains "assignments, PROVIDE and data" "
.data           0x0000000020000000        0x8 load address 0x0000000000008018
 *(.data)
 .data          0x0000000020000000        0x4 a.o
${s16}0x0000000020000000                counter
${s16}0x0000000000000005${s16}y = 0x5
${s16}[0x0000000000000007]${s16}x = (x + 0x1)
${s16}[!provide]        ${s16}PROVIDE (unused = 0x1)
${s16}0x0000000020000004        0x4 LONG 0x1234
" "$map"
expect_contains "commons allocated" "
Allocating common symbols
Common symbol       size              file

shared              0x8               a.o
" "$map"
expect_contains "common placed" " COMMON         0x0000000020000008        0x8 a.o" "$map"
expect_contains "discarded section listed" "
Discarded input sections

 .unused        0x0000000000000000        0x4 b.o
" "$map"
expect_contains "inputs loaded" "LOAD a.o
LOAD b.o
OUTPUT(prog)" "$map"

# 0x17 bytes of code, a byte of padding and the 8 of .data's aligned load
# image in flash; .data and .bss in ram.
expect_eq "usage table" "Memory region         Used Size  Region Size  %age Used
           flash:          32 B       128 KB      0.02%
             ram:          16 B        64 KB      0.02%" "$link_out"

# The rounding units, and a script whose first output section names no
# region, before MEMORY, puts the default region first in the list: every
# declared region is still reported (the last one too), the default one
# never.
cat > late.ld <<'SRC'
SECTIONS
{
  .text : { *(.text*) *(.rodata) }
}
MEMORY
{
  ram (rw) : ORIGIN = 0x20000000, LENGTH = 0x20000
  big : ORIGIN = 0x40000000, LENGTH = 2048M
  tiny : ORIGIN = 0x60000000, LENGTH = 0
}
SECTIONS
{
  .data : { *(.data) } > ram
  .bss : { *(COMMON) } > big
  /DISCARD/ : { *(.unused) }
}
SRC
run_capture late kestrin -T late.ld a.o b.o -o late --print-memory-usage -e start
expect_eq "late MEMORY status" 0 "$late_status"
expect_eq "every declared region" "Memory region         Used Size  Region Size  %age Used
             ram:          28 B       128 KB      0.02%
             big:           8 B         2 GB      0.00%
            tiny:          0 GB         0 GB" "$late_out"

# No MEMORY command: the configuration holds only the default region, and
# the usage table only its heading.
run_capture plain kestrin a.o b.o -o plain -M -e start --print-memory-usage
expect_eq "plain status" 0 "$plain_status"
expect_contains "default region only" "Name             Origin             Length             Attributes
*default*        0x0000000000000000 0xffffffffffffffff

Linker script and memory map" "$plain_out"
expect_contains "usage heading" "Memory region         Used Size  Region Size  %age Used" "$plain_out"

# A map file that cannot be made stops the link.
run_capture nomap kestrin -T map.ld a.o b.o -o nomap -Map no/such/dir/x.map -e start
expect_clean_failure "map file in a missing directory" nomap "cannot open map file no/such/dir/x.map" nomap

# Padding with the section's fill and a FILL pattern, data statements with
# an expression, and an address from the command line.
cat > fill.ld <<'SRC'
SECTIONS
{
  .text 0x1000 : { *(.text.startup*) . = ALIGN(16); *(.text) FILL(0x90909090); . += 4; BYTE(1) SHORT(x + 2) } =0xdeadbeef
  .data : { *(.data) }
}
x = 3;
SRC
run_capture fill kestrin -T fill.ld a.o b.o -o fill -M -e start --section-start=.data=0x4000
expect_eq "fill status" 0 "$fill_status"
expect_contains "padding and data" "
${s16}0x0000000000001010${s16}. = ALIGN (0x10)
 *fill*         0x0000000000001008        0x8 deadbeef
 *(.text)
 .text          0x0000000000001010        0x4 a.o
${s16}0x0000000000001010                start
 .text          0x0000000000001014        0x8 b.o
${s16}0x0000000000001014                helper
 FILL mask 0x90909090
${s16}0x0000000000001020${s16}. = (. + 0x4)
 *fill*         0x000000000000101c        0x4 90909090
${s16}0x0000000000001020        0x1 BYTE 0x1
${s16}0x0000000000001021        0x2 SHORT 0x5 (x + 0x2)
" "$fill_out"
expect_contains "address from the command line" "Address of section .data set to 0x4000" "$fill_out"
