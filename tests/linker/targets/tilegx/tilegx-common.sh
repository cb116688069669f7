# Helpers of the TILE-Gx end-to-end tests. No compiler or emulator for this
# machine exists here: inputs come from the test-only object writer, and
# outputs are read back with llvm-readelf and tilegx_bytes.py.
source "$QUARN_E2E_LIB"
WRITER="$QUARN_BIN_DIR/elf-object-writer"
TILEGX_DIR="$QUARN_SOURCE_DIR/tests/linker/targets/tilegx"
FLAVOURS="64:little 32:little 64:big 32:big"

# obj FLAVOUR OUT.o [E_FLAGS]: the description on standard input, minus its
# "elf" line, for FLAVOUR ("64:little" ...).
obj() {
  local flavour=$1 out=$2 flags=${3:-0}
  { echo "elf ${flavour%%:*} ${flavour##*:} 191 $flags"; cat; } > "$out.txt"
  "$WRITER" "$out.txt" "$out" || fail "cannot write $out"
}

# bytes CMD FILE ARGS...: tilegx_bytes.py, which must succeed.
bytes() {
  local out
  out=$(python3 "$TILEGX_DIR/tilegx_bytes.py" "$@") || fail "tilegx_bytes.py $*: $out"
  printf '%s\n' "$out"
}

# section_address FILE NAME, section_size FILE NAME (hex, no prefix).
section_address() { local s; s=$(bytes section "$1" "$2"); echo "${s%% *}"; }
section_size() { local s; s=$(bytes section "$1" "$2"); echo "${s##* }"; }

# symbol_value FILE NAME: the value of NAME in .symtab (hex, no prefix).
symbol_value() {
  local dump
  capture dump llvm-readelf -s --wide "$1"
  awk -v n="$2" '$8 == n { sub(/^0+/, "", $2); print ($2 == "" ? "0" : $2); exit }' <<< "$dump"
}

hex() { printf '%x' "$(( $1 ))"; }

link_ok() {
  run_capture link "$QUARN" "$@"
  [ "$link_status" -eq 0 ] || fail "quarn $*: status $link_status: $link_err"
}
