# Segment placement of a freestanding ARM program under the address options:
# every variant must still run, keep its load segments page-congruent, and a
# data segment placed under the text must be reported as an overlap.
source "$QUARN_E2E_LIB"

write_arm_start start.s

write_file prog.c <<'EOF'
int sys_write(int fd, const void *buf, unsigned len);
static const char message[] = "segments ok\n";
int counter = 40;
int zeros[64];
int main(void)
{
  for (int i = 0; i < 64; i++)
    counter += zeros[i];
  sys_write(1, message, sizeof message - 1);
  return counter + 2;
}
EOF

compile_arm start.o start.s
compile_arm prog.o prog.c

# The PT_LOAD rows of the program headers: type offset vaddr paddr filesz
# memsz flags align.
loads() {
  llvm-readelf -l "$1" | awk '$1 == "LOAD"'
}

# link_and_run NAME [options...]: links, runs and checks the program.
link_and_run() {
  local name=$1
  shift
  run_capture link "$QUARN" -o "$name" "$@" start.o prog.o
  expect_eq "link status for $name ($*)" 0 "$link_status"
  run_capture run qemu-arm "./$name"
  expect_eq "exit status of $name" 42 "$run_status"
  expect_eq "output of $name" "segments ok" "$run_out"
}

# check_congruent NAME PAGE: every PT_LOAD's offset and address agree
# modulo PAGE.
check_congruent() {
  local name=$1 page=$2
  while read -r _ off vaddr _; do
    if (( (off % page) != (vaddr % page) )); then
      fail "$name: load segment at $vaddr has offset $off, not congruent modulo $page"
    fi
  done < <(loads "$name")
}

first_load_vaddr() {
  loads "$1" | awk 'NR == 1 { print $3 }'
}

link_and_run plain
expect_eq "plain load segments" 2 "$(loads plain | wc -l)"
expect_eq "plain text address" 0x00008000 "$(first_load_vaddr plain)"
check_congruent plain 0x1000
expect_contains "plain data segment flags" "RW" "$(loads plain | awk 'NR == 2 { print $7 }')"

link_and_run ttext -Ttext 0x20000
expect_eq "-Ttext address" 0x00020000 "$(first_load_vaddr ttext)"
check_congruent ttext 0x1000

link_and_run tdata -Tdata 0x80000
expect_eq "-Tdata address" 0x00080000 "$(loads tdata | awk 'NR == 2 { print $3 }')"
check_congruent tdata 0x1000

# -Tbss gives the zero-filled data a load segment of its own.
link_and_run tbss -Tbss 0x90000
expect_eq "-Tbss load segments" 3 "$(loads tbss | wc -l)"
expect_eq "-Tbss address" 0x00090000 "$(loads tbss | awk 'NR == 3 { print $3 }')"
expect_eq "-Tbss file size" 0 "$(( $(loads tbss | awk 'NR == 3 { print $5 }') ))"

link_and_run small_page -z max-page-size=0x1000
expect_eq "small page text address" 0x00008000 "$(first_load_vaddr small_page)"
check_congruent small_page 0x1000

link_and_run big_page -z max-page-size=0x40000
expect_eq "big page text address" 0x00040000 "$(first_load_vaddr big_page)"
check_congruent big_page 0x40000

# The headers move down in front of a --section-start text, to the page
# below it; the gap between them is zero-filled.
link_and_run start_text --section-start=.text=0x300000
expect_eq "--section-start text address" 00300000 \
  "$(llvm-readelf -S start_text | awk '$3 == ".text" { print $5 }')"
expect_eq "--section-start load address" 0x002ff000 "$(first_load_vaddr start_text)"
check_congruent start_text 0x1000

# A writable segment with a fixed address goes first; the headers then stay
# outside every segment.
link_and_run start_data --section-start=.data=0x300000
expect_eq "--section-start data address" 0x00300000 "$(first_load_vaddr start_data)"
expect_eq "--section-start data flags" "RW" "$(loads start_data | awk 'NR == 1 { print $7 }')"
check_congruent start_data 0x1000

link_and_run omagic -N
expect_eq "-N load segments" 1 "$(loads omagic | wc -l)"
expect_eq "-N flags" "RWE" "$(loads omagic | awk '{ print $7 }')"

# A data segment under the text overlaps it in program-header order.
run_capture low "$QUARN" -o low -Tdata 0x1000 start.o prog.o
expect_eq "-Tdata below text status" 1 "$low_status"
expect_contains "-Tdata below text message" "error: load segment overlap [0x8000 -> " "$low_err"
expect_contains "-Tdata below text second range" "and [0x1000 -> 0x1" "$low_err"

# Relro data in a segment whose address is fixed cannot be moved to end on
# a page: the relro area is padded out to whole pages inside the segment,
# at its start when a section placed by --section-start comes first, and
# at its end; no other section shares its pages.
write_file relro.c <<'EOF2'
extern int counter;
extern int zeros[64];
int *const pointers[] = { &counter, &zeros[1] };
int *pointer(int i) { return pointers[i]; }
EOF2
compile_arm relro.o relro.c -fPIC

# relro_pages NAME: checks that the relro area of NAME is whole pages that
# hold relro sections alone.
relro_pages() {
  local name=$1 start size end
  read -r start size < <(llvm-readelf -l "$name" | awk '$1 == "GNU_RELRO" { print $3, $6 }')
  [ -n "$start" ] || fail "$name has no relro segment"
  end=$((start + size))
  (( start % 0x1000 == 0 && end % 0x1000 == 0 )) \
    || fail "$name: relro area $start + $size is not whole pages"
  while read -r sec addr ssize; do
    case $sec in .data.rel.ro|.data.rel.ro.local|.init_array|.fini_array|.tdata|.tbss) continue ;; esac
    (( 16#$addr + 16#$ssize <= start || 16#$addr >= end )) \
      || fail "$name: $sec at 0x$addr shares the relro pages [$start, $end)"
  done < <(llvm-readelf -S -W "$name" | sed -n 's/^ *\[ *[0-9]*\] //p' \
             | awk '$2 != "NULL" && $3 != "00000000" { print $1, $3, $5 }')
}

n=0
for placement in .data=0x300000 .data=0x300100 .data.rel.ro=0x300000 .got=0x300000; do
  n=$((n + 1))
  link_and_run "relro$n" --section-start="$placement" relro.o
  relro_pages "relro$n"
done

# A section without contents placed first in its segment: the sections
# with contents after it get their file space, zero-filled in between.
link_and_run start_bss --section-start=.bss=0x300000 relro.o
expect_contains "warning about the file space" \
  "warning: section .data.rel.ro follows a section without contents" "$link_err"
expect_eq "--section-start bss address" 00300000 \
  "$(llvm-readelf -S start_bss | awk '$3 == ".bss" { print $5 }')"
check_congruent start_bss 0x1000
relro_pages start_bss

# A dynamic program needs its headers loaded: a writable segment placed in
# front of them is an ordinary error, not a program the loader rejects.
write_file dyn.c <<'EOF2'
#include <stdio.h>
int value = 42;
int main(void) { printf("%d\n", value); return 0; }
EOF2
run_capture dyn clang --target=$ARM_TRIPLE -march=armv7-a -mfloat-abi=hard --ld-path="$QUARN" \
  dyn.c -o dyn -Wl,--section-start=.data=0x300000
expect_eq "dynamic --section-start .data status" 1 "$dyn_status"
expect_contains "dynamic --section-start .data message" \
  "error: cannot load the program headers: the segment at 0x300000 that --section-start places comes before them" \
  "$dyn_err"
[ ! -e dyn ] || fail "a dynamic program without loaded headers was written"
run_capture dyn clang --target=$ARM_TRIPLE -march=armv7-a -mfloat-abi=hard --ld-path="$QUARN" \
  dyn.c -o dyn -Wl,--section-start=.text=0x300000
expect_eq "dynamic --section-start .text status ($dyn_err)" 0 "$dyn_status"
run_capture run run_arm ./dyn
expect_eq "dynamic --section-start .text output" 42 "$run_out"
