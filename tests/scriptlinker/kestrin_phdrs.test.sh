# kestrin applies PHDRS: the program gets exactly the declared headers, in
# their order, holding the sections assigned to them (a section naming
# none goes with the one before it), FLAGS() overriding the flags; the
# program runs under qemu-arm as the one ld.lld links from the same
# script. A section naming an undeclared header is an error.
source "$QUARN_E2E_LIB"
require_tools ld.lld qemu-arm

PATH="$QUARN_BIN_DIR:$PATH"
write_file ph.t <<'EOF_T'
ENTRY(_start)
PHDRS { text PT_LOAD FILEHDR PHDRS; data PT_LOAD FLAGS(6); note PT_NOTE; }
SECTIONS {
  . = 0x10000 + SIZEOF_HEADERS;
  .text : { *(.text*) } :text
  .rodata : { *(.rodata*) }
  . = ALIGN(0x10000) + (. & 0xffff);
  .data : { *(.data*) } :data
  .note.x : { *(.note.x) } :data :note
}
EOF_T
write_file ph.c <<'SRC'
int counter = 4;
const char msg[] = "phdrs\n";
__attribute__((section(".note.x"), used)) static const int note[4] = {4, 4, 1, 0x41424300};
static long sys3(long n, long a, long b, long c) {
  register long r7 __asm__("r7") = n, r0 __asm__("r0") = a, r1 __asm__("r1") = b, r2 __asm__("r2") = c;
  __asm__ volatile("svc 0" : "+r"(r0) : "r"(r7), "r"(r1), "r"(r2) : "memory");
  return r0;
}
void _start(void) {
  sys3(4, 1, (long)msg, 6);
  sys3(1, counter, 0, 0);
  for (;;) ;
}
SRC
compile_arm ph.o ph.c -fno-pic
for linker in kestrin ld.lld; do
  run_capture link $linker -o ph.$linker ph.o -T ph.t
  expect_eq "$linker links: $link_err" 0 "$link_status"
  run_capture run qemu-arm ./ph.$linker
  expect_eq "ph.$linker output" "phdrs" "$run_out"
  expect_eq "ph.$linker status" 4 "$run_status"
done
capture headers llvm-readelf -l -W ph.kestrin
types=$(sed -n '/^Program Headers/,/^$/p' <<< "$headers" | awk 'NR > 2 && NF { printf "%s:%s ", $1, $7 }')
expect_eq "exactly the declared headers" "LOAD:R LOAD:RW NOTE:R " "$types"
mapping=$(sed -n '/Section to Segment/,$p' <<< "$headers")
expect_contains "text with the file header and rodata" "00     .text .rodata" "$mapping"
expect_contains "data" "01     .data .note.x" "$mapping"
expect_contains "the note" "02     .note.x" "$mapping"
first=$(awk '$1 == "LOAD" { print $2, $3; exit }' <<< "$headers")
expect_eq "the first maps the file header" "0x000000 0x00010000" "$first"

write_file bad.t <<'EOF_T'
PHDRS { text PT_LOAD; }
SECTIONS { .text 0x10000 : { *(.text*) } :text  .data : { *(.data*) } :nowhere }
EOF_T
run_capture link kestrin -o bad ph.o -T bad.t
expect_clean_failure "an undeclared header" link "section \`.data' assigned to non-existent phdr \`nowhere'" bad
