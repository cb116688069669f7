# lineof and symscan -l over x86-64 programs built with DWARF 4 and 5,
# linked by quarn and run, and over ARM and x86-64 objects whose debug
# sections still carry relocations.
source "$QUARN_E2E_LIB"
export LC_ALL=C
LINEOF=$QUARN_BIN_DIR/lineof
SYMSCAN=$QUARN_BIN_DIR/symscan
cp "$QUARN_SOURCE_DIR/tests/tools/fixtures/inlined.c" .
source "$QUARN_SOURCE_DIR/tests/tools/dwarf_lookup.sh"

for dwarf in 4 5; do
  prog=x64-dwarf$dwarf
  clang -O2 -gdwarf-$dwarf --ld-path="$QUARN" inlined.c -o $prog \
    || fail "clang with quarn could not link $prog"
  capture out ./$prog
  expect_eq "$prog runs" 296 "$out"
  cross_check $prog
  check_chain $prog "$(twice_address $prog)"
done

# Objects: positions come through the relocations of the debug sections,
# REL for ARM and RELA for x86-64, with -ffunction-sections putting each
# function in a section of its own.
compile_arm arm.o inlined.c -O2 -gdwarf-4 -ffunction-sections
compile_for x86_64-linux-gnu x64.o inlined.c -O2 -gdwarf-5 -ffunction-sections
for obj in arm.o x64.o; do
  capture out "$LINEOF" -e $obj -j .text.main -f -s 0
  expect_eq "$obj: start of main" "main
inlined.c:25" "$out"
  capture out "$SYMSCAN" -l $obj
  expect_contains "$obj: defined function at its declaration" \
    "T compute	$PWD/inlined.c:18" "$out"
  expect_contains "$obj: main at its declaration" "T main	$PWD/inlined.c:24" "$out"
  expect_contains "$obj: undefined symbol at its first use" "U printf	$PWD/inlined.c:27" "$out"
done

