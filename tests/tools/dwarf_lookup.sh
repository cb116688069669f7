# Helpers of the lineof tests over real debugging information: what
# llvm-dwarfdump answers for an address, the instructions of a function,
# and the checks of lineof against both. Sourced after tests/lib/e2e.sh.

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
# The dump comes through a process substitution: awk stops early, and in a
# pipeline the dumper's SIGPIPE would fail the test under pipefail.
function_addresses() {
  awk -v name="<$2>:" '
    $2 == name { inside = 1; next }
    inside && /^$/ { exit }
    inside && /^ *[0-9a-f]+:/ { sub(/:.*/, ""); gsub(/ /, ""); print "0x" $0 }' \
    < <(llvm-objdump -d --no-show-raw-insn "$1")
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

