# kestrin's placement of orphan sections (sections no script statement
# names): each kind follows its well-known output section and lands in the
# segment of that kind, in programs that run; notes stay together, sorted
# by alignment; relocation sections stay before the PLT's; link warnings
# for symbols go into the code of a program; --unique, --orphan-handling
# and same-named statements.
source "$QUARN_E2E_LIB"

require_tools qemu-arm
require_files "$ARM_SYSROOT/lib/libc.a" "$ARM_GCC_DIR"

source "$QUARN_SOURCE_DIR/tests/scriptlinker/kestrin-arm-common.sh"
WRITER="$QUARN_BIN_DIR/elf-object-writer"

# names FILE: the section names of FILE in header order, one line.
names() {
  local headers
  headers=$(llvm-readelf -S --wide "$1") || fail "llvm-readelf -S $1"
  sed -n 's/^ *\[ *[0-9]*\] \([^ ]*\) .*/\1/p' <<< "$headers" | tr '\n' ' '
}

# follows FILE NAME: the section right before NAME in FILE's headers.
follows() {
  local list previous="" name
  list=$(names "$1")
  for name in $list; do
    if [ "$name" = "$2" ]; then
      echo "$previous"
      return
    fi
    previous=$name
  done
  fail "$1 has no section $2: $list"
}

# segments FILE NAME: the segments holding section NAME, as "TYPE:FLAGS"
# words ("none" when no segment holds it).
segments() {
  local dump
  dump=$(llvm-readelf -l --wide "$1") || fail "llvm-readelf -l $1"
  awk -v want="$2" '
    /^Program Headers:/ { headers = 1; next }
    headers && /^ +[A-Z_]+ +0x/ {
      flags = ""
      for (i = 7; i <= NF && $i !~ /^0x/; i++) flags = flags $i
      type[n++] = $1 ":" flags
      next
    }
    /Section to Segment mapping:/ { headers = 0; mapping = 1; next }
    mapping && /^ +[0-9][0-9] / {
      for (i = 2; i <= NF; i++) if ($i == want) found = found type[$1 + 0] " "
    }
    END { sub(/ $/, "", found); print found == "" ? "none" : found }
  ' <<< "$dump"
}

# link_and_run NAME LABEL ARGS...: NAME linked from ARGS through the
# compiler driver links and prints $expected.
link_and_run() {
  local name=$1 label=$2
  shift 2
  run_capture linked clang --target=$ARM_TRIPLE -mfloat-abi=hard --ld-path="$KESTRIN" "$@" -o "$name"
  expect_eq "$label links" "0 " "$linked_status $linked_err"
  capture out run_arm "./$name"
  expect_eq "$label runs" "$expected" "$out"
}

# A program with an orphan of each kind: code, read-only data, data,
# zero-filled data, thread-local data and its zero-filled part, a note, a
# section that is not loaded, and a link warning for a symbol.
write_file prog.c <<'SRC'
#include <stdio.h>
int code_orphan(int x) __attribute__((section(".orphan.text"), noinline));
int code_orphan(int x) { return x * 3; }
const int ro_orphan __attribute__((section(".orphan.ro"))) = 11;
int rw_orphan __attribute__((section(".orphan.rw"))) = 22;
__thread int tls_orphan __attribute__((section(".orphan.tdata"))) = 33;
extern int bss_orphan;
extern __thread int tbss_orphan;
int main(void) {
  bss_orphan += 44;
  tbss_orphan += 55;
  printf("%d %d %d %d %d %d\n", code_orphan(2), ro_orphan, rw_orphan, tls_orphan, bss_orphan,
         tbss_orphan);
  return 0;
}
SRC
write_file kinds.s <<'SRC'
  .section .orphan.bss,"aw",%nobits
  .globl bss_orphan
  .p2align 2
bss_orphan: .space 4
  .section .orphan.tbss,"awT",%nobits
  .globl tbss_orphan
  .type tbss_orphan, %object
  .p2align 2
tbss_orphan: .space 4
  .section .note.orphan,"a",%note
  .p2align 2
  .word 4, 4, 1
  .asciz "abc"
  .word 7
  .section .orphan.info,"",%progbits
  .asciz "not loaded"
  .section .gnu.warning.code_orphan,"",%progbits
  .asciz "code_orphan is only a test"
SRC
compile_arm prog.o prog.c
compile_arm kinds.o kinds.s

expected="6 11 22 33 44 55"
link_and_run prog program prog.o kinds.o

# NAME, the section it follows, the segments that hold it.
while read -r name before holders; do
  expect_eq "$name follows" "$before" "$(follows prog "$name")"
  expect_eq "$name segments" "$holders" "$(segments prog "$name")"
done <<'TABLE'
.orphan.text .text LOAD:RE
.orphan.ro .rodata LOAD:RE
.orphan.rw .data LOAD:RW
.orphan.bss .bss LOAD:RW
.orphan.tdata .tdata LOAD:RW GNU_RELRO:R TLS:R
.orphan.tbss .orphan.tdata TLS:R
.note.orphan .note.ABI-tag LOAD:RE
.orphan.info .ARM.attributes none
TABLE

# In a program the warning's text goes with the code; a shared object
# keeps it apart, not loaded.
expect_not_contains "no warning section in a program" ".gnu.warning" "$(names prog)"
capture text llvm-readelf --string-dump=.text prog
expect_contains "warning text in .text" "code_orphan is only a test" "$text"
run_capture shared "$KESTRIN" -shared kinds.o -o libkinds.so
expect_eq "shared object links" "0 " "$shared_status $shared_err"
expect_eq "warning section in a shared object" "none" "$(segments libkinds.so .gnu.warning.code_orphan)"

# -r: the orphans follow their kinds in the relocatable output too, and
# the object still makes the same program.
run_capture rel "$KESTRIN" -r prog.o kinds.o -o both.o
expect_eq "-r links" "0 " "$rel_status $rel_err"
rel_names=$(names both.o)
expect_contains "-r code orphan after .text" ".text .orphan.text " "$rel_names"
link_and_run relprog "program from -r output" both.o

# Allocated relocation sections: combined into .rel.dyn and .rela.dyn by
# default; with -z nocombreloc they keep their names and go after the last
# allocated relocation section, before the PLT's.
write_file relocs.txt <<'DESC'
elf 32 little 40 0x5000400
section .rel.foo 9 a 4 8
data .rel.foo 00000000 00000000
section .rela.bar 4 a 4 12
data .rela.bar 00000000 00000000 00000000
DESC
"$WRITER" relocs.txt relocs.o || fail "elf-object-writer refused relocs.txt"
for z in combreloc nocombreloc; do
  link_and_run prog.$z "-z $z" prog.o kinds.o relocs.o -Wl,-z,$z
done
expect_not_contains "combined .rel.foo" ".rel.foo" "$(names prog.combreloc)"
expect_contains "combined .rela.bar" ".rela.dyn" "$(names prog.combreloc)"
expect_contains "kept relocation sections" ".rel.dyn .rel.foo .rela.bar .rel.plt " "$(names prog.nocombreloc)"

# Notes: the first run of notes sorted by falling alignment, and read-only
# data placed after the place the notes took does not split them.
write_file notes.s <<'SRC'
  .text
  .globl start
start:
  bx lr
  .section .note.a,"a",%note
  .p2align 2
  .word 4, 4, 1
  .asciz "aaa"
  .word 1
  .section .note.b,"a",%note
  .p2align 3
  .word 4, 4, 2
  .asciz "bbb"
  .word 2
  .section .note.c,"a",%note
  .p2align 2
  .word 4, 4, 3
  .asciz "ccc"
  .word 3
  .section .ro.after,"a",%progbits
  .word 5
SRC
compile_arm notes.o notes.s
write_file notes.ld <<'SRC'
SECTIONS {
  . = 0x10000;
  .interp : { *(.interp) }
  .text : { *(.text) }
  .data : { *(.data) }
  .bss : { *(.bss) }
  /DISCARD/ : { *(.ARM.exidx*) }
}
SRC
run_capture notes "$KESTRIN" -T notes.ld notes.o -o notes -e start
expect_eq "notes link" "0 " "$notes_status $notes_err"
expect_contains "notes by alignment, data after them" ".note.b .note.a .note.c .ro.after .text " "$(names notes)"

# --unique gives every orphan a section of its own; by default orphans of
# one name share one. --orphan-handling=warn names where each went,
# discard drops them.
write_file one.s <<'SRC'
  .text
  .globl start
start:
  bx lr
  .section .orphan.rw,"aw",%progbits
  .word 1
SRC
write_file two.s <<'SRC'
  .section .orphan.rw,"aw",%progbits
  .word 2
SRC
compile_arm one.o one.s
compile_arm two.o two.s
count_rw() { grep -o '\.orphan\.rw ' <<< "$(names "$1")" | wc -l; }
for options in ":1" "--unique:2"; do
  run_capture unique "$KESTRIN" ${options%%:*} one.o two.o -o unique -e start
  expect_eq "${options%%:*} links" "0 " "$unique_status $unique_err"
  expect_eq "${options%%:*} sections" "${options##*:}" "$(count_rw unique)"
done
run_capture warned "$KESTRIN" --orphan-handling=warn one.o two.o -o warned -e start
expect_eq "warn links" "0" "$warned_status"
expect_contains "warn names the place" \
  "warning: orphan section \`.orphan.rw' from \`two.o' being placed in section \`.orphan.rw'" "$warned_err"
run_capture discarded "$KESTRIN" --orphan-handling=discard one.o two.o -o discarded -e start
expect_eq "discard links" "0 " "$discarded_status $discarded_err"
expect_not_contains "discarded" ".orphan.rw" "$(names discarded)"

# An orphan joins the statement of its name when their flags and types
# agree; a note of that name gets a section of its own.
write_file note-mine.s <<'SRC'
  .section .mine,"a",%note
  .p2align 2
  .word 4, 0, 9
  .asciz "mmm"
SRC
write_file data-mine.s <<'SRC'
  .section .mine,"a",%progbits
  .word 3
SRC
compile_arm note-mine.o note-mine.s
compile_arm data-mine.o data-mine.s
write_file mine.ld <<'SRC'
SECTIONS {
  . = 0x10000;
  .text : { *(.text) }
  .mine : { one.o(.mine) *(.mine.first) }
}
SRC
run_capture mine "$KESTRIN" -T mine.ld one.o data-mine.o note-mine.o -o mine -e start
expect_eq "same-named statements link" "0 " "$mine_status $mine_err"
capture mine_headers llvm-readelf -S --wide mine
mine_lines=$(grep -E '\] \.mine ' <<< "$mine_headers")
expect_contains "data joins .mine" "PROGBITS" "$mine_lines"
expect_contains "the note stays apart" "NOTE" "$mine_lines"
