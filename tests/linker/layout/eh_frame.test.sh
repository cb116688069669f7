# Unwind frames in .eh_frame: identical CIEs of two objects written once,
# FDEs relocated to their functions, and --eh-frame-hdr's sorted table in
# its own PT_GNU_EH_FRAME segment.
source "$QUARN_E2E_LIB"

write_file a.s <<'ASM'
        .syntax unified
        .cfi_sections .eh_frame
        .text
        .globl _start
_start: .cfi_startproc
        bl f2
        mov r7, #1
        svc #0
        .cfi_endproc
        .globl f1
f1:     .cfi_startproc
        bx lr
        .cfi_endproc
ASM
write_file b.s <<'ASM'
        .syntax unified
        .cfi_sections .eh_frame
        .text
        .globl f2
f2:     .cfi_startproc
        push {r4, lr}
        .cfi_def_cfa_offset 8
        mov r0, #42
        pop {r4, pc}
        .cfi_endproc
ASM
compile_arm a.o a.s
compile_arm b.o b.s

run_capture link "$QUARN" -static --eh-frame-hdr -o prog a.o b.o
expect_eq "link status" 0 "$link_status"
run_capture run run_arm ./prog
expect_eq "exit status" 42 "$run_status"

frames=$(llvm-dwarfdump --eh-frame prog)
expect_eq "one CIE" 1 "$(grep -c ' CIE$' <<< "$frames")"
expect_eq "three FDEs" 3 "$(grep -c ' FDE ' <<< "$frames")"
symbols=$(llvm-readelf -s prog)
addr() { awk -v n="$1" '$8 == n { print $2 }' <<< "$symbols"; }
for f in _start f1 f2; do
  a=$(addr $f)
  [ -n "$a" ] || fail "no symbol $f"
  expect_contains "FDE of $f" "pc=$a" "$frames"
done

headers=$(llvm-readelf -l -S prog)
expect_contains "header section" ".eh_frame_hdr" "$headers"
expect_contains "header segment" "GNU_EH_FRAME" "$headers"
# Version 1, pc-relative pointer, a counted table of three sorted entries.
hdr=$(llvm-objdump -s -j .eh_frame_hdr prog | grep -A1 'Contents of section' | tail -n 1)
expect_contains "header bytes" "011b033b" "$hdr"
expect_contains "table size" "03000000" "$hdr"
