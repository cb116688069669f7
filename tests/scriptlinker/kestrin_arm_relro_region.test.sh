# kestrin looks for its relro part before sizing: when the script's relro
# part (from DATA_SEGMENT_ALIGN to DATA_SEGMENT_RELRO_END) holds nothing,
# RELRO is off: the data segment is not moved for it, so the layout is the
# one -z norelro gives, and there is no PT_GNU_RELRO. A relro part that
# holds something keeps both. The programs run under qemu.
source "$QUARN_E2E_LIB"

source "$QUARN_SOURCE_DIR/tests/scriptlinker/kestrin-arm-common.sh"
CC=(clang --target=$ARM_TRIPLE -mfloat-abi=hard --ld-path="$KESTRIN")

write_file prog.c <<'SRC'
#include <stdio.h>
static const char *const names[] = {"alpha", "beta"};
int counter = 5;
int main(int argc, char **argv) { printf("%s %d\n", names[argc - 1], counter + argc); return 0; }
SRC
compile_arm prog.o prog.c -fPIE

# emptied KIND: kestrin's built-in script for KIND (-pie or -no-pie) with
# its relro end moved up to the data segment's start, so that the relro
# part holds nothing.
emptied() {
  local script pie=()
  [ "$1" = -pie ] && pie=(-pie)
  capture script "$KESTRIN" --verbose "${pie[@]}"
  awk '/^=+$/ { inside = !inside; next }
       inside && /DATA_SEGMENT_RELRO_END/ { next }
       inside { print }
       inside && /DATA_SEGMENT_ALIGN/ { print "  . = DATA_SEGMENT_RELRO_END (0, .);" }' <<< "$script"
}
# layout FILE: the program headers of FILE but the relro one, one a line.
layout() {
  local phdrs
  capture phdrs llvm-readelf -l -W "$1"
  awk '/^  [A-Z]/ && $1 != "GNU_RELRO" && $1 != "Type"' <<< "$phdrs"
}
# relro_end FILE: the end of FILE's PT_GNU_RELRO in hex, empty without one.
relro_end() {
  local phdrs start size
  capture phdrs llvm-readelf -l -W "$1"
  read -r start size < <(awk '$1 == "GNU_RELRO" { print $3, $6 }' <<< "$phdrs") || true
  [ -z "$start" ] || printf '%x\n' $(( start + size ))
}

for kind in -pie -no-pie; do
  emptied $kind > empty$kind.ld
  expect_contains "$kind: the emptied script's relro part" "DATA_SEGMENT_ALIGN (CONSTANT (MAXPAGESIZE), CONSTANT (COMMONPAGESIZE));
  . = DATA_SEGMENT_RELRO_END (0, .);" "$(cat empty$kind.ld)"
  # script|relro flag|the name of the program
  while IFS='|' read -r script z name; do
    run_capture l "${CC[@]}" $kind prog.o ${script:+-Wl,-T,$script} -Wl,-z,$z -o $name
    expect_eq "$name links" "0 " "$l_status $l_err"
    run_capture run run_arm ./$name
    expect_eq "$name runs" "alpha 6" "$run_out"
  done <<CASES
|relro|full$kind
|norelro|full$kind.norelro
empty$kind.ld|relro|empty$kind
empty$kind.ld|norelro|empty$kind.norelro
CASES

  # The default script's relro part holds .dynamic and the init array.
  end=$(relro_end full$kind)
  [ -n "$end" ] || fail "full$kind: no PT_GNU_RELRO"
  expect_eq "full$kind: PT_GNU_RELRO ends on a page" "0" "$(( 0x${end:-1} % 4096 ))"
  expect_eq "full$kind.norelro: no PT_GNU_RELRO" "" "$(relro_end full$kind.norelro)"

  expect_eq "empty$kind: no PT_GNU_RELRO" "" "$(relro_end empty$kind)"
  expect_eq "empty$kind: laid out as with -z norelro" "$(layout empty$kind.norelro)" "$(layout empty$kind)"
done

# --- A small script, linked directly -------------------------------------
# What lies between the two marks decides: a word of .data.rel.ro moves
# .data to the page after the relro end; an empty .data.rel.ro or a .tbss
# (which takes no room in the file or the image) leaves the layout as
# -z norelro has it.
write_file relro.ld <<'LD'
ENTRY(_start)
SECTIONS {
  . = 0x10000 + SIZEOF_HEADERS;
  .text : { *(.text) }
  . = DATA_SEGMENT_ALIGN (CONSTANT (MAXPAGESIZE), CONSTANT (COMMONPAGESIZE));
  .tbss : { *(.tbss) }
  .data.rel.ro : { *(.data.rel.ro) }
  . = DATA_SEGMENT_RELRO_END (0, .);
  .data : { *(.data) }
  . = DATA_SEGMENT_END (.);
}
LD
write_file start.s <<'ASM'
	.text
	.globl _start
_start:
	ldr r0, =value
	ldr r0, [r0]
	mov r7, #1
	svc #0
	.data
value:	.word 7
ASM
write_file rel_ro.s <<'ASM'
	.section .data.rel.ro,"aw",%progbits
	.word 3
ASM
write_file rel_ro_empty.s <<'ASM'
	.section .data.rel.ro,"aw",%progbits
ASM
write_file tbss.s <<'ASM'
	.section .tbss,"awT",%nobits
	.zero 8
ASM
for f in start rel_ro rel_ro_empty tbss; do compile_arm $f.o $f.s; done

# section_address FILE NAME: NAME's address in hex.
section_address() {
  local sections
  capture sections llvm-readelf -S -W "$1"
  awk -v name="$2" '{ for (i = 1; i < NF; ++i) if ($i == name) { print $(i + 2); exit } }' \
    <<< "$sections"
}
# extra input|whether the relro part holds something
while IFS='|' read -r extra held; do
  for z in relro norelro; do
    run_capture l "$KESTRIN" -T relro.ld start.o ${extra:+$extra.o} -z $z -o s${extra}.$z
    expect_eq "s$extra.$z links" "0 " "$l_status $l_err"
    run_capture run run_arm ./s${extra}.$z
    expect_eq "s$extra.$z exit status" "7" "$run_status"
  done
  data=$(section_address s$extra.relro .data)
  if [ "$held" = yes ]; then
    expect_eq "$extra: .data starts on the page after the relro end" "0" "$(( 0x$data % 4096 ))"
    [ "$data" != "$(section_address s$extra.norelro .data)" ] || fail "$extra: -z norelro moved nothing"
  else
    expect_eq "s$extra: .data where -z norelro puts it" "$(section_address s$extra.norelro .data)" "$data"
    expect_eq "s$extra: laid out as with -z norelro" "$(layout s$extra.norelro)" "$(layout s$extra.relro)"
  fi
done <<'CASES'
|no
rel_ro|yes
rel_ro_empty|no
tbss|no
CASES
