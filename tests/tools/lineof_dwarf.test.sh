# lineof and symscan -l over real debugging information: programs built by
# clang with DWARF 2, 4 and 5 for ARM and x86-64, linked by quarn through
# the compiler driver and run; every instruction of two functions looked up
# and checked against llvm-dwarfdump's answer; the inlining chain; objects
# whose debug sections still carry relocations.
source "$QUARN_E2E_LIB"
export LC_ALL=C
LINEOF=$QUARN_BIN_DIR/lineof
SYMSCAN=$QUARN_BIN_DIR/symscan
SRC=$QUARN_SOURCE_DIR/tests/tools/fixtures/inlined.c
cp "$SRC" inlined.c

# dwarfdump_answer PROG ADDR: "FUNCTION FILE:LINE" as llvm-dwarfdump finds
# them (innermost function, file without directory, "?" for line 0).
dwarfdump_answer() {
  llvm-dwarfdump --lookup="$2" "$1" | awk '
    /DW_TAG_subprogram|DW_TAG_inlined_subroutine/ { want = 1; next }
    /DW_TAG_/ { want = 0 }
    want && /DW_AT_name|DW_AT_abstract_origin|DW_AT_specification/ {
      n = split($0, q, "\""); if (n >= 2) fn = q[2]; want = 0 }
    /^Line info:/ {
      split($0, q, "'\''"); file = q[2]
      match($0, /, line [0-9]+,/); line = substr($0, RSTART + 7, RLENGTH - 8)
      if (line == 0) line = "?"
    }
    END { printf "%s %s:%s\n", (fn == "" ? "??" : fn), (file == "" ? "??" : file), (line == "" ? 0 : line) }'
}

# function_addresses PROG NAME: the address of every instruction of NAME.
function_addresses() {
  llvm-objdump -d --no-show-raw-insn "$1" | awk -v name="<$2>:" '
    $2 == name { inside = 1; next }
    inside && /^$/ { exit }
    inside && /^ *[0-9a-f]+:/ { sub(/:.*/, ""); gsub(/ /, ""); print "0x" $0 }'
}

# cross_check PROG: lineof -f -s agrees with llvm-dwarfdump on every
# instruction of compute and main, one lineof process for all of them.
cross_check() {
  local prog=$1 addrs expected="" got a
  addrs=$( { function_addresses "$prog" compute; function_addresses "$prog" main; } )
  [ -n "$addrs" ] || fail "$prog: no instructions found"
  for a in $addrs; do
    expected+="$(dwarfdump_answer "$prog" "$a")"$'\n'
  done
  capture got "$LINEOF" -e "$prog" -f -s -p < <(echo "$addrs")
  got=$(echo "$got" | sed 's/ at / /')
  expect_eq "$prog: lineof against llvm-dwarfdump" "${expected%$'\n'}" "$got"
}

# inline_chain PROG ADDR: lineof -f -i at ADDR, the inlined call two deep.
check_chain() {
  local prog=$1 addr=$2 out
  capture out "$LINEOF" -e "$prog" -f -i "$addr"
  expect_eq "$prog: inlining chain" "twice
$PWD/inlined.c:7
outer
$PWD/inlined.c:13
compute
$PWD/inlined.c:20" "$out"
  capture out "$LINEOF" -e "$prog" -f -i -p -s "$addr"
  expect_eq "$prog: pretty inlining chain" "twice at inlined.c:7
 (inlined by) outer at inlined.c:13
 (inlined by) compute at inlined.c:20" "$out"
}

# The address inside compute whose line is the body of twice.
twice_address() {
  local prog=$1 a
  for a in $(function_addresses "$prog" compute); do
    if [ "$(dwarfdump_answer "$prog" "$a")" = "twice inlined.c:7" ]; then
      echo "$a"
      return
    fi
  done
  fail "$prog: no instruction of twice inlined in compute"
}

for dwarf in 2 4 5; do
  prog=arm-dwarf$dwarf
  clang --target=$ARM_TRIPLE -mfloat-abi=hard -O2 -gdwarf-$dwarf --ld-path="$QUARN" \
    inlined.c -o $prog || fail "clang with quarn could not link $prog"
  capture out run_arm ./$prog
  expect_eq "$prog runs" 296 "$out"
  cross_check $prog
  check_chain $prog "$(twice_address $prog)"
done

for dwarf in 4 5; do
  prog=x64-dwarf$dwarf
  clang -O2 -gdwarf-$dwarf --ld-path="$QUARN" inlined.c -o $prog \
    || fail "clang with quarn could not link $prog"
  capture out ./$prog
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

