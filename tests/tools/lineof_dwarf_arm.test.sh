# lineof over ARM programs built by clang with DWARF 2, 4 and 5, linked by
# quarn through the compiler driver and run: every instruction of two
# functions looked up and checked against llvm-dwarfdump's answer, and the
# chain of inlined calls.
source "$QUARN_E2E_LIB"
export LC_ALL=C
LINEOF=$QUARN_BIN_DIR/lineof
SYMSCAN=$QUARN_BIN_DIR/symscan
cp "$QUARN_SOURCE_DIR/tests/tools/fixtures/inlined.c" .
source "$QUARN_SOURCE_DIR/tests/tools/dwarf_lookup.sh"

for dwarf in 2 4 5; do
  prog=arm-dwarf$dwarf
  clang --target=$ARM_TRIPLE -mfloat-abi=hard -O2 -gdwarf-$dwarf --ld-path="$QUARN" \
    inlined.c -o $prog || fail "clang with quarn could not link $prog"
  capture out run_arm ./$prog
  expect_eq "$prog runs" 296 "$out"
  cross_check $prog
  check_chain $prog "$(twice_address $prog)"
done

# Without -i only the innermost frame; -a -p on one line; addresses past
# the code have no answer.
prog=arm-dwarf4
addr=$(twice_address $prog)
capture out "$LINEOF" -e $prog -f -s "$addr"
expect_eq "innermost frame only" "twice
inlined.c:7" "$out"
capture out "$LINEOF" -e $prog -s 0xfffffff0
expect_eq "no code there" "??:0" "$out"

