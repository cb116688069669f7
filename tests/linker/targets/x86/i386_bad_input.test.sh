# i386 objects no compiler makes (see bad_input_sweep.sh): every relocation
# type against every kind of symbol, in code that looks like a TLS call
# sequence, in data and debug sections and at section ends, in every kind
# of output, ends with success or with ordinary errors: never an internal
# error or a crash. Then the messages that name the fault: a section symbol
# with a value, fields past the end, TLS sequences that start before their
# section, and unwind addresses that count from a GOT the link lacks.
source "$QUARN_E2E_LIB"
source "$QUARN_SOURCE_DIR/tests/linker/targets/x86/bad_input_sweep.sh"

SWEEP_HEADER="elf 32 little 3"
SWEEP_EMULATION=elf_i386
SWEEP_REL=rel
# A general-dynamic lea through %ebx, a direct call and a nop, then a
# descriptor call and a baseless mov, so that the rewrites find the bytes
# they look for; the field is at 2.
SWEEP_BLOCK="8d830000 0000e800 00000090 ff108b05"
SWEEP_FIELD=2
SWEEP_SLOT=4
# Every type the backend knows, the two it ignores, and some it does not.
sweep_bad_input $(seq 0 43) 200 250 251 255

# The messages themselves, in a shared object.
run_capture r16 "$QUARN" -m elf_i386 -shared -o r16.so t20.o
expect_eq "R_386_16 status" 1 "$r16_status"
expect_contains "section symbol with a value" "t20.o: section symbol 3 has a non-zero value" \
  "$r16_err"
# The damaged record ends the link after the scan: no relocation is applied.
expect_not_contains "stops after the scan" "reloc has bad offset" "$r16_err"

# A 32-bit field three bytes from the end is refused whole, and nothing
# past the section changes: the following section keeps its bytes.
write_file tail.txt <<'DESC'
elf 32 little 3
section .text progbits ax 4
data .text c3
section .data progbits aw 1
data .data 11223344
section .data.next progbits aw 1
data .data.next 55667788
symbol _start global func .text 0
symbol v global object .data 0 4
rel .data 1 v 1
DESC
"$WRITER" tail.txt tail.o || fail "cannot write tail.o"
run_capture tail "$QUARN" -m elf_i386 --noinhibit-exec -o tail tail.o
expect_contains "32-bit field past the end" "reloc has bad offset 1" "$tail_err"
data=$(llvm-readelf -x .data tail)
expect_contains "bytes of and after the short field kept" "11223344 55667788" "$data"

# TLS sequences whose instruction bytes would start before the section.
run_capture gd "$QUARN" -m elf_i386 -o gd t18.o
expect_eq "GD at the start status" 1 "$gd_status"
expect_contains "GD at the start" "TLS relocation out of range" "$gd_err"
expect_not_contains "GD at the start: no internal error" "internal error" "$gd_err"

# Unwind information whose addresses count from the GOT, in a link that
# made none: an error, not a header built on a missing base.
write_file eh.s <<'S'
  .text
  .globl _start
_start:
  ret
  .section .eh_frame,"a",@progbits
cie:
  .long cie_end - cie_id
cie_id:
  .long 0
  .byte 1
  .asciz "zR"
  .byte 1, 0x7c, 8, 1
  .byte 0x3b                 # data-relative, signed 4 bytes
  .p2align 2
cie_end:
  .long fde_end - fde_id
fde_id:
  .long fde_id - cie
  .long _start
  .long 1
  .byte 0
  .p2align 2
fde_end:
S
compile_for i386-linux-gnu eh.o eh.s
run_capture eh "$QUARN" -m elf_i386 --eh-frame-hdr -o eh eh.o
expect_eq "data-relative unwind addresses without a GOT: status" 1 "$eh_status"
expect_contains "data-relative unwind addresses without a GOT" \
  "unwind information uses data-relative addresses, but the output has no global offset table" \
  "$eh_err"
