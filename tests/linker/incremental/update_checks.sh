# Checks shared by the update tests that compare an updated program with a
# fresh full link. Sourced after e2e.sh; the test defines link MODE OUTPUT
# (which must leave run_capture's r_status and r_err) and rows OUTPUT (the
# .symtab rows it compares).

FALLBACK="the link might take longer: cannot perform incremental link:"

# expect_in_place WHAT INODE: the last link updated the output prog in place.
expect_in_place() {
  case "$r_err" in
    *"$FALLBACK"* | *"linking with --incremental-full"*) fail "$1: not in place: $r_err" ;;
  esac
  expect_eq "$1: same inode" "$2" "$(stat -c %i prog)"
}

# named_rows OUTPUT NAME...: OUTPUT's .symtab rows of the NAMEs (as
# symtab_rows.py prints them), their values left out.
named_rows() {
  local file=$1 rows
  shift
  capture rows python3 "$QUARN_SOURCE_DIR/tests/linker/incremental/symtab_rows.py" "$file" "$@"
  grep -E "^($(IFS='|'; echo "$*")) " <<< "$rows" || true
}

# recorded_inputs OUTPUT: the inputs of OUTPUT's incremental data that are
# not system files, in order, each with the inputs it names, its members
# and its global symbol records.
recorded_inputs() {
  local dump
  capture dump python3 "$QUARN_SOURCE_DIR/tests/linker/incremental/incremental_dump.py" "$1"
  awk '/^input / { keep = $4 !~ /^\//; if (keep) print $3, $4; next }
       keep && /^  (names|member|global) / && $2 !~ /^\// { print }' <<< "$dump"
}

# expect_like_full_link WHAT EXPECTED: prog prints EXPECTED, and a fresh
# full link (to full) of the same inputs prints the same, has the same
# symbols and records the same inputs.
expect_like_full_link() {
  local out fresh
  capture out ./prog
  expect_eq "$1: updated program" "$2" "$out"
  link --incremental-full full
  expect_eq "$1: full link status ($r_err)" 0 "$r_status"
  capture fresh ./full
  expect_eq "$1: as a full link runs" "$fresh" "$out"
  expect_eq "$1: symbols as a full link's" "$(rows full)" "$(rows prog)"
  expect_eq "$1: inputs as a full link's" "$(recorded_inputs full)" "$(recorded_inputs prog)"
}
