# Layout by a linker script's SECTIONS clause: a freestanding ARM program
# linked with MEMORY regions, PHDRS, KEEP, /DISCARD/, AT>, ALIGN, fills and
# data statements runs under qemu-arm, and the file shows the addresses,
# load addresses and segments the script asked for. Then the default
# segments of a script without PHDRS, orphan placement and
# --orphan-handling, a dynamic link whose script discards .dynsym, and
# HIDDEN assignments.
source "$QUARN_E2E_LIB"

write_file start.s <<'ASM'
        .syntax unified
        .arm
        .section .text.start, "ax", %progbits
        .global _start
        .type   _start, %function
_start:
        mov     fp, #0
        bl      main
        b       sys_exit

        .text
        .global sys_write
        .type   sys_write, %function
sys_write:
        push    {r7, lr}
        mov     r7, #4
        svc     #0
        pop     {r7, pc}

        .global sys_exit
        .type   sys_exit, %function
sys_exit:
        mov     r7, #1
        svc     #0
        b       sys_exit

        @ Named so that only SORT_BY_NAME puts "a" before "b".
        .section .rodata.s.b, "a", %progbits
        .global sorted_b
sorted_b:
        .word   2
        .section .rodata.s.a, "a", %progbits
        .global sorted_a
sorted_a:
        .word   1

        .section .comment.extra, "", %progbits
        .asciz  "dropped by /DISCARD/"
ASM

write_file other.s <<'ASM'
        .section .rodata.x, "a", %progbits
        .global other_x
other_x:
        .word   3
ASM

write_file main.c <<'C'
int sys_write(int fd, const void *buf, unsigned len);

extern const unsigned sorted_a, sorted_b, other_x;
extern const char marker_end[];
extern const char provided_sym[];
extern const char data_load[], data_start[];

int counter = 40;
int table[16];
int orphan_var __attribute__((section(".myorphan"))) = 7;

static void say(const char *s)
{
  unsigned n = 0;
  while (s[n])
    n++;
  sys_write(1, s, n);
}

int main(void)
{
  int bad = 0;
  for (int i = 0; i < 16; i++)
    bad |= table[i];
  if (bad)
    return 1;
  if (counter != 40 || orphan_var != 7)
    return 2;
  if (&sorted_a >= &sorted_b || sorted_a != 1 || sorted_b != 2 || other_x != 3)
    return 3;
  if (((const unsigned *)marker_end)[-1] != 0x12345678u)
    return 4;
  if (provided_sym != (const char *)0x1234)
    return 5;
  if (data_start != (const char *)&counter && data_start > (const char *)&counter)
    return 6;
  say("script layout ok\n");
  return 42;
}
C

flags=(-march=armv7-a -fno-pic -fno-unwind-tables -fno-asynchronous-unwind-tables)
compile_arm start.o start.s "${flags[@]}"
compile_arm other.o other.s "${flags[@]}"
compile_arm main.o main.c "${flags[@]}" -mthumb

# --- MEMORY, PHDRS and the section statements ---------------------------
write_file link.ld <<'LD'
MEMORY
{
  rom (rx) : ORIGIN = 0x10000, LENGTH = 0x10000
  ram (rw) : ORIGIN = 0x40000, LENGTH = 0x10000
}
PHDRS
{
  text PT_LOAD FILEHDR PHDRS;
  data PT_LOAD;
}
SECTIONS
{
  .text : { KEEP(*(.text.start)) *(.text .text.*) } > rom :text
  .rodata : ALIGN(16)
  {
    *(SORT_BY_NAME(.rodata.s.*))
    *(EXCLUDE_FILE(*other.o) .rodata .rodata.*)
    LONG(0x12345678)
    marker_end = .;
  } > rom
  .other : { *(.rodata.x) } > rom
  .fill : ALIGN(8) { BYTE(1) . = ALIGN(8); BYTE(2) } > rom = 0xaabbccdd
  .data : { data_start = .; *(.data .data.*) } > ram AT> rom :data
  data_load = LOADADDR(.data);
  .bss : { *(.bss .bss.* COMMON) } > ram
  PROVIDE(provided_sym = 0x1234);
  PROVIDE(unused_sym = 0x5678);
  /DISCARD/ : { *(.comment) *(.comment.*) *(.ARM.attributes) }
}
LD

run_capture link "$QUARN" -static -T link.ld -o prog start.o main.o other.o
expect_eq "script link status ($link_err)" 0 "$link_status"
run_capture run run_arm ./prog
expect_eq "exit status" 42 "$run_status"
expect_eq "output" "script layout ok" "$run_out"

capture sections llvm-readelf -S -W prog
section_field() { # NAME FIELD: the Address (4), Off (5) or Size (6) of a section
  awk -v n="$1" -v f="$2" '{ sub(/^ *\[ *[0-9]+\] */, "") } $1 == n { print $(f - 1) }' \
    <<< "$sections"
}
expect_eq ".text address" 00010000 "$(section_field .text 4)"
rodata=$(section_field .rodata 4)
expect_eq ".rodata aligned to 16" 0 "$(( 0x$rodata % 16 ))"
expect_eq ".data address" 00040000 "$(section_field .data 4)"
expect_not_contains "/DISCARD/ drops .comment" ".comment" "$sections"
expect_not_contains "/DISCARD/ drops attributes" ".ARM.attributes" "$sections"

capture symbols llvm-readelf -s -W prog
symbol_value() {
  awk -v n="$1" '$8 == n { print $2 }' <<< "$symbols"
}
expect_eq "PROVIDE defines a referenced symbol" 00001234 "$(symbol_value provided_sym)"
expect_eq "PROVIDE of an unused symbol defines nothing" "" "$(symbol_value unused_sym)"
other_section=$(llvm-objdump -t prog | awk '$NF == "other_x" { print $(NF-2) }')
expect_eq "EXCLUDE_FILE sends other.o's .rodata.x to .other" .other "$other_section"

# .data is loaded into rom right after the last section placed there.
fill=$(section_field .fill 4)
fill_size=$(section_field .fill 6)
data_lma=$(printf '%08x' $(( 0x$fill + 0x$fill_size )))
expect_eq "LOADADDR(.data) symbol" "$data_lma" "$(symbol_value data_load)"

# The fill pattern runs from the start of the gap.
fill_bytes=$(llvm-objdump -s -j .fill prog | awk '/^ [0-9a-f]+ / { print $2 $3 $4 }')
expect_eq ".fill contents" 01aabbccddaabbcc02 "$fill_bytes"

segments=$(llvm-readelf -l -W prog)
loads=$(awk '$1 == "LOAD"' <<< "$segments")
expect_eq "two PT_LOAD segments" 2 "$(wc -l <<< "$loads")"
text_load=$(sed -n 1p <<< "$loads")
data_load_seg=$(sed -n 2p <<< "$loads")
# FILEHDR and PHDRS pull the text segment down to the page below .text.
expect_eq "text segment vaddr" 0x0000f000 "$(awk '{ print $3 }' <<< "$text_load")"
expect_eq "text segment offset" 0x000000 "$(awk '{ print $2 }' <<< "$text_load")"
expect_eq "data segment vaddr" 0x00040000 "$(awk '{ print $3 }' <<< "$data_load_seg")"
expect_eq "data segment paddr is the AT> load address" "0x$data_lma" \
  "$(awk '{ print $4 }' <<< "$data_load_seg")"
expect_contains "data segment is writable" "RW" "$data_load_seg"
# The orphan .myorphan follows .data into the data segment.
mapping=$(awk '/Section to Segment mapping/,0' <<< "$segments")
expect_contains "orphan in the data segment" ".data .myorphan .bss" "$mapping"

# --- default segments without PHDRS, orphans, --orphan-handling ---------
write_file plain.ld <<'LD'
SECTIONS
{
  . = 0x20000 + SIZEOF_HEADERS;
  .text : { *(.text.start) *(.text .text.*) }
  .rodata : { *(SORT_BY_NAME(.rodata.s.*)) LONG(0x12345678) marker_end = .; }
  . = ALIGN(0x1000);
  .data : { data_start = .; *(.data) }
  .bss : { *(.bss) *(COMMON) }
  provided_sym = 0x1234;
  data_load = LOADADDR(.data);
}
LD
run_capture plain "$QUARN" -static -T plain.ld -o plain start.o main.o other.o
expect_eq "plain script link status ($plain_err)" 0 "$plain_status"
run_capture run run_arm ./plain
expect_eq "plain exit status" 42 "$run_status"
plain_sections=$(llvm-readelf -S -W plain)
order=$(awk '/^ *\[ *[0-9]+\]/ { sub(/^ *\[ *[0-9]+\] */, ""); print $1 }' <<< "$plain_sections" \
  | tr '\n' ' ')
# Read-only orphans follow .rodata in input order, writable ones .data.
expect_contains "script sections first" "NULL .text .rodata " "$order"
expect_contains "orphan order" " .rodata.str1.1 .rodata.x .data .myorphan .bss " "$order"
plain_loads=$(llvm-readelf -l -W plain | awk '$1 == "LOAD"')
expect_eq "default segments: text and data" 2 "$(wc -l <<< "$plain_loads")"
expect_eq "headers share the first page of the text segment" 0x00020000 \
  "$(sed -n 1p <<< "$plain_loads" | awk '{ print $3 }')"

# Orphans that are not loaded (.comment, the attributes, the debugging
# information) go before the script's last element, here .data: they take
# no addresses, so .data still starts where the script says.
write_file last.ld <<'LD'
SECTIONS
{
  . = 0x20000 + SIZEOF_HEADERS;
  .text : { *(.text.start) *(.text .text.*) }
  .rodata : { *(SORT_BY_NAME(.rodata.s.*)) LONG(0x12345678) marker_end = .; }
  provided_sym = 0x1234;
  . = 0x30000;
  .data : { data_start = .; *(.data) }
}
LD
compile_arm main_g.o main.c "${flags[@]}" -mthumb -g
run_capture last "$QUARN" -static -T last.ld -o last start.o main_g.o other.o
expect_eq "last.ld link status ($last_err)" 0 "$last_status"
run_capture run run_arm ./last
expect_eq "last.ld exit status" 42 "$run_status"
last_sections=$(llvm-readelf -S -W last)
expect_contains "debugging sections are orphans" ".debug_info" "$last_sections"
expect_eq ".data after unloaded orphans" 00030000 \
  "$(awk '{ sub(/^ *\[ *[0-9]+\] */, "") } $1 == ".data" { print $3 }' <<< "$last_sections")"

run_capture orphan_error "$QUARN" -static -T plain.ld --orphan-handling=error -o orphan_error \
  start.o main.o other.o
expect_eq "--orphan-handling=error fails the link" 1 "$orphan_error_status"
expect_contains "error names the orphan" \
  "unplaced orphan section '.myorphan' from 'main.o'" "$orphan_error_err"
run_capture orphan_warn "$QUARN" -static -T plain.ld --orphan-handling=warn -o orphan_warn \
  start.o main.o other.o
expect_eq "--orphan-handling=warn links" 0 "$orphan_warn_status"
expect_contains "warning names the orphan" \
  "orphan section '.myorphan' from 'main.o' is being placed in section '.myorphan'" \
  "$orphan_warn_err"
run_capture orphan_discard "$QUARN" -static -T plain.ld --orphan-handling=discard \
  -e 0 -o orphan_discard other.o
expect_eq "--orphan-handling=discard links" 0 "$orphan_discard_status"
expect_output_lacks "discarded orphan" ".rodata.x" llvm-readelf -S -W orphan_discard

# --- a dynamic link whose script drops .dynsym --------------------------
write_file shared.c <<'C'
int shared_value = 5;
int get_value(void) { return shared_value; }
C
compile_arm shared.o shared.c -fPIC
write_file nodynsym.ld <<'LD'
SECTIONS
{
  .text : { *(.text*) }
  .data : { *(.data*) }
  /DISCARD/ : { *(.dynsym) }
}
LD
run_capture nodynsym "$QUARN" -shared -T nodynsym.ld -o libnodynsym.so shared.o
expect_eq "discarded .dynsym fails the link" 1 "$nodynsym_status"
expect_contains "discarded .dynsym message" \
  "the output has a .dynamic section but its .dynsym section was discarded" "$nodynsym_err"
expect_not_contains "discarded .dynsym: the link ends without an internal error" \
  "internal error" "$nodynsym_err"

# --- HIDDEN keeps the symbol out of the dynamic symbol table ------------
write_file hidden.ld <<'LD'
HIDDEN(hidden_const = 0x40);
SECTIONS
{
  .text : { *(.text*) }
  .data : { *(.data*) hidden_in_data = .; HIDDEN(hidden_copy = shared_value); }
}
LD
write_file usehidden.c <<'C'
extern char hidden_const[], hidden_in_data[], hidden_copy[];
char *refs[] = { hidden_const, hidden_in_data, hidden_copy };
C
compile_arm usehidden.o usehidden.c -fPIC
run_capture hidden "$QUARN" -shared -T hidden.ld -o libhidden.so shared.o usehidden.o
expect_eq "HIDDEN link status ($hidden_err)" 0 "$hidden_status"
syms=$(llvm-readelf --syms -W libhidden.so)
for name in hidden_const hidden_copy; do
  line=$(awk -v n="$name" '$8 == n' <<< "$syms" | sed -n 1p)
  expect_contains "$name is in .symtab" "$name" "$line"
  expect_contains "$name stays hidden" "HIDDEN" "$line"
done
capture dynsyms llvm-readelf --dyn-syms -W libhidden.so
expect_not_contains "hidden symbols are not exported" "hidden_c" "$dynsyms"
