# kestrin splits loadable segments where load addresses part from
# addresses: a read-only section placed AT() elsewhere, and the sections of
# an OVERLAY ... AT(), each get a segment with their own physical address,
# as ld.lld lays the same script out.
source "$QUARN_E2E_LIB"
require_tools ld.lld

PATH="$QUARN_BIN_DIR:$PATH"
write_file lma.t <<'EOF_T'
SECTIONS {
  .text 0x10000 : { *(.text*) }
  .rodata : AT(0x40000) { *(.rodata*) }
  OVERLAY 0x20000 : AT(0x50000) { .ov1 { *(.ov1) } .ov2 { *(.ov2) } }
  .data 0x30000 : { *(.data*) }
}
EOF_T
write_file lma.s <<'ASM'
        .text
        .globl _start
_start: bx lr
        .section .rodata,"a"
        .word 7
        .section .ov1,"ax"
        .word 1
        .section .ov2,"ax"
        .word 2, 3
        .data
        .word 4
ASM
compile_arm lma.o lma.s
run_capture link kestrin -o lma.k lma.o -T lma.t
expect_eq "kestrin links: $link_err" 0 "$link_status"
run_capture link ld.lld -o lma.l lma.o -T lma.t
expect_eq "ld.lld links: $link_err" 0 "$link_status"
capture k_headers llvm-readelf -l -W lma.k
capture l_headers llvm-readelf -l -W lma.l
expect_eq "the loadable segments" "$(grep ' LOAD ' <<< "$l_headers")" "$(grep ' LOAD ' <<< "$k_headers")"
expect_contains "the read-only section loads at 0x40000" \
  "0x010004 0x00010004 0x00040000" "$(grep ' LOAD ' <<< "$k_headers")"
