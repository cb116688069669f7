# The command-line front end of the test-only ELF object writer: a
# description becomes an object llvm-readelf reads without complaint, and a
# bad description is refused with its line number.
source "$QUARN_E2E_LIB"
WRITER="$QUARN_BIN_DIR/elf-object-writer"

write_file d.txt <<'DESC'
elf 32 big 22
section .text progbits ax 4
data .text 0d07 0700   # two instructions
section .tdata progbits awT 4
data .tdata 00000001
section .bss nobits aw 8
zero .bss 16
symbol .text local section .text 0
symbol f global func .text 0 4
symbol t local tls .tdata 0 4
symbol x global object .bss 0 16 hidden
symbol ext weak notype undef 0
rela .text 2 x 4 -2
rela .text 0 .text 5 1
rela .tdata 0 ext 4 0
DESC
"$WRITER" d.txt d.o || fail "writer refused a good description"
capture dump llvm-readelf -h -S -s -r --wide d.o
expect_contains class "ELF32" "$dump"
expect_contains order "big endian" "$dump"
expect_contains machine "S/390" "$dump"
expect_contains nobits ".bss              NOBITS          00000000 000040 000010" "$dump"
expect_contains tls-flags ".tdata            PROGBITS        00000000 000038 000004 00 WAT" "$dump"
expect_contains rela "00000002  00000404 R_390_32               00000000   x - 2" "$dump"
expect_contains section-symbol "00000000  00000105 R_390_PC32             00000000   .text + 1" "$dump"
expect_contains hidden "OBJECT  GLOBAL HIDDEN      3 x" "$dump"
expect_contains weak-undef "NOTYPE  WEAK   DEFAULT   UND ext" "$dump"
expect_not_contains clean "warning" "$dump"

write_file bad.txt <<'DESC'
elf 64 little 191
section .text progbits ax 8
rela .text 0 nosuch 1 0
DESC
run_capture bad "$WRITER" bad.txt bad.o
expect_eq "bad description: status" 1 "$bad_status"
expect_contains "bad description: message" "line 3: no symbol 'nosuch'" "$bad_err"
