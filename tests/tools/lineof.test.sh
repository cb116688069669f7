# lineof: the command line, address parsing from operands and standard
# input (lines of any length), the address column, and the answers where
# there is no source position.
source "$QUARN_E2E_LIB"
export LC_ALL=C
LINEOF=$QUARN_BIN_DIR/lineof
FIX=$QUARN_SOURCE_DIR/tests/tools/fixtures

compile_arm arm.o "$FIX/arm-syms.s"
"$QUARN" -static -e func_a --unresolved-symbols=ignore-all arm.o -o prog \
  || fail "quarn could not link prog"

capture out "$LINEOF" -e prog 0x10
expect_eq "no answer" "??:0" "$out"
capture out "$LINEOF" -e prog -f 10
expect_eq "no answer with functions" "??
??:0" "$out"
capture out "$LINEOF" -e prog -f -p -a 10
expect_eq "pretty, with the address" "0x00000010: ?? ??:0" "$out"
capture out "$LINEOF" -e prog -a 0x100000010
expect_eq "a 32-bit file drops the high bits" "0x00000010
??:0" "$out"

# Standard input: one answer per line, also for a line longer than the
# read buffer, which is one address and not two.
long="0x$(head -c 150 /dev/zero | tr '\0' 0)12"
capture out "$LINEOF" -e prog -a < <(printf '10\n%s\n20\n' "$long")
expect_eq "addresses from standard input" "0x00000010
??:0
0x00000012
??:0
0x00000020
??:0" "$out"

# -j: offsets inside one section; the section's size is past its end.
capture out "$LINEOF" -e arm.o -j .text -a 0x18
expect_eq "offset at the section's end" "0x00000018
??:0" "$out"
run_capture r "$LINEOF" -e arm.o -j .nosuch 0
expect_contains "unknown section" "lineof: arm.o: cannot find section .nosuch" "$r_err"

llvm-ar rcs lib.a arm.o
run_capture r "$LINEOF" -e lib.a 0
expect_eq "archive status" 1 "$r_status"
expect_contains "archive" "lineof: lib.a: cannot get addresses from archive" "$r_err"
run_capture r "$LINEOF" -e missing 0
expect_eq "missing file status" 1 "$r_status"
run_capture r "$LINEOF" -e prog -C=nosuch 0
expect_eq "bad demangling style" 1 "$r_status"
