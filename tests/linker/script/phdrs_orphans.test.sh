# Scripts with MEMORY and PHDRS that name one section and leave the rest to
# orphan placement: each must link to a program with sane load segments
# that runs under qemu-arm, or fail with an ordinary error, status 1 and no
# output; never with an internal error (run_capture fails the test on one).
# Also the segments a script may ask for twice: two PT_PHDR or PT_INTERP
# entries, and two runs of notes. A segment placed below the one asked to
# hold the headers is an error.
source "$QUARN_E2E_LIB"
require_tools clang llvm-readelf qemu-arm

write_arm_start start.s
write_file notes.s <<'ASM'
        .section .note.a, "a", %note
        .word   4, 4, 1
        .asciz  "abc"
        .word   1
        .section .note.b, "a", %note
        .word   4, 4, 1
        .asciz  "abc"
        .word   2
ASM

write_file prog.c <<'C'
int sys_write(int fd, const void *buf, unsigned len);
static const char message[] = "orphans ok\n";
int counter = 40;
int zeros[256];

int main(void)
{
  for (int i = 0; i < 256; i++)
    counter += zeros[i];
  sys_write(1, message, sizeof message - 1);
  return counter + 2;
}
C

compile_arm start.o start.s
compile_arm notes.o notes.s
compile_arm prog.o prog.c

# check_segments PROG: every allocated section lies inside a PT_LOAD
# segment, whose file offset and address agree modulo 0x1000, and the
# non-empty load segments ascend by address without overlapping.
check_segments() {
  local prog=$1 loads previous_end=0 off vaddr memsz name addr size found
  loads=$(llvm-readelf -l -W "$prog" | awk '$1 == "LOAD" { print $2, $3, $6 }')
  [ -n "$loads" ] || fail "$prog: no load segments"
  while read -r off vaddr memsz; do
    (( memsz == 0 )) && continue
    (( off % 0x1000 == vaddr % 0x1000 )) || fail "$prog: segment at $vaddr has offset $off"
    (( vaddr >= previous_end )) || fail "$prog: segment at $vaddr is below the end of the one before"
    previous_end=$((vaddr + memsz))
  done <<< "$loads"
  while read -r name addr size; do
    found=
    while read -r off vaddr memsz; do
      if (( 16#$addr >= vaddr && 16#$addr + 16#$size <= vaddr + memsz )); then
        found=1
      fi
    done <<< "$loads"
    [ -n "$found" ] || fail "$prog: $name at 0x$addr is in no load segment"
  done < <(llvm-readelf -S -W "$prog" | sed -n 's/^ *\[ *[0-9]*\] //p' \
             | awk '$7 ~ /A/ && $5 != "000000" { print $1, $3, $5 }')
}

# One case a line: name, PHDRS contents, SECTIONS contents.
while IFS='|' read -r name phdrs sections; do
  write_file "$name.ld" <<LD
MEMORY { rom (rx) : ORIGIN = 0x08000000, LENGTH = 256K }
PHDRS { $phdrs }
SECTIONS
{
  $sections
}
LD
  run_capture link "$QUARN" -T "$name.ld" -o "$name" start.o notes.o prog.o
  expect_eq "$name: link status ($link_err)" 0 "$link_status"
  check_segments "$name"
  run_capture run qemu-arm "./$name"
  expect_eq "$name: exit status" 42 "$run_status"
  expect_eq "$name: output" "orphans ok" "$run_out"
done <<'CASES'
exidx|text PT_LOAD FILEHDR PHDRS; data PT_LOAD;|.ARM.exidx : { *(.ARM.exidx*) } > rom :text
text|text PT_LOAD FILEHDR PHDRS; data PT_LOAD;|.text : { *(.text*) } > rom :text
rodata|text PT_LOAD FILEHDR PHDRS; data PT_LOAD;|.rodata : { *(.rodata*) } > rom :text
no-headers|text PT_LOAD; data PT_LOAD;|.ARM.exidx : { *(.ARM.exidx*) } > rom :text
one-segment|text PT_LOAD FILEHDR PHDRS;|.ARM.exidx : { *(.ARM.exidx*) } > rom :text
empty-first|spare PT_LOAD; text PT_LOAD FILEHDR PHDRS;|.text : { *(.text*) } > rom :text
data-used|text PT_LOAD FILEHDR PHDRS; data PT_LOAD;|.text : { *(.text*) } > rom :text .data ALIGN(0x1000) : { *(.data*) } :data
two-phdr|hdr PT_PHDR PHDRS; hdr2 PT_PHDR PHDRS; text PT_LOAD FILEHDR PHDRS;|.text : { *(.text*) } > rom :text
CASES

# The orphans follow the named section into its region and its segment.
capture sections llvm-readelf -S -W exidx
expect_eq "orphans after .ARM.exidx" ".ARM.exidx .text .rodata .data .note.a .note.b .bss" \
  "$(sed -n 's/^ *\[ *[0-9]*\] //p' <<< "$sections" | awk '$5 != "000000" && $7 ~ /A/ { printf "%s%s", s, $1; s = " " }')"
capture headers llvm-readelf -l -W exidx
expect_contains "headers below the region" "LOAD           0x000000 0x07fff000" "$headers"

# Two PT_INTERP entries (over the code, so the program cannot run).
write_file interp.ld <<'LD'
PHDRS { i1 PT_INTERP; i2 PT_INTERP; text PT_LOAD FILEHDR PHDRS; }
SECTIONS
{
  . = 0x10000 + SIZEOF_HEADERS;
  .text : { *(.text*) } :text :i1 :i2
}
LD
run_capture interp "$QUARN" -T interp.ld -o interp start.o prog.o
expect_eq "two PT_INTERP: link status ($interp_err)" 0 "$interp_status"
expect_eq "two PT_INTERP: interpreter entries" 2 "$(llvm-readelf -l interp | grep -c '^ *INTERP')"

# Two runs of notes without PHDRS: two PT_NOTE segments of equal flags.
write_file notes.ld <<'LD'
SECTIONS
{
  . = 0x10000;
  .note.a : { *(.note.a) }
  .text : { *(.text*) }
  .note.b : { *(.note.b) }
  .data ALIGN(0x1000) : { *(.data*) }
}
LD
run_capture notes "$QUARN" -T notes.ld -o notes start.o notes.o prog.o
expect_eq "two note runs: link status ($notes_err)" 0 "$notes_status"
expect_eq "two note runs: note segments" 2 "$(llvm-readelf -l notes | grep -c '^ *NOTE')"
run_capture run qemu-arm ./notes
expect_eq "two note runs: exit status" 42 "$run_status"

# The headers asked for in a segment above another cannot be loaded.
write_file above.ld <<'LD'
MEMORY { rom (rx) : ORIGIN = 0x08000000, LENGTH = 256K }
PHDRS { data PT_LOAD; text PT_LOAD FILEHDR PHDRS; }
SECTIONS
{
  .data 0x1000000 : { *(.data*) } :data
  .text : { *(.text*) } > rom :text
}
LD
run_capture above "$QUARN" -T above.ld -o above start.o prog.o
expect_clean_failure "headers above data" above \
  "cannot load the file and program headers: the load segment at 0x1000000 comes before" above
