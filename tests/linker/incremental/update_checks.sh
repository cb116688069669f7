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

# expect_updates_follow WHAT CHANGED: prog is linked anew from the first
# version of a changed object (the file CHANGED), then updated in place to
# the second version and back to the first; each time it prints what
# expected VERSION says, as a fresh full link prints, and as the peer's link
# prints when there is one. The test defines link MODE OUTPUT,
# make_version VERSION (writes and compiles CHANGED), expected VERSION,
# run_prog VAR FILE (FILE's output into VAR) and peer_link OUTPUT (false
# when no peer links these inputs).
expect_updates_follow() {
  local what=$1 changed=$2 inode n=0 version out fresh peer
  make_version 1
  rm -f prog
  link --incremental prog
  expect_eq "$what: first link ($r_err)" 0 "$r_status"
  run_prog out prog
  expect_eq "$what: first program" "$(expected 1)" "$out"
  inode=$(stat -c %i prog)
  for version in 2 1; do
    n=$((n + 1))
    make_version $version
    touch -d "+$n minutes" "$changed"
    link --incremental prog
    expect_eq "$what: update $n status ($r_err)" 0 "$r_status"
    expect_in_place "$what: update $n" "$inode"
    run_prog out prog
    expect_eq "$what: update $n runs" "$(expected $version)" "$out"
    link --incremental-full full
    expect_eq "$what: full link $n ($r_err)" 0 "$r_status"
    run_prog fresh full
    expect_eq "$what: update $n as a full link" "$fresh" "$out"
    if peer_link peer; then
      run_prog peer peer
      expect_eq "$what: update $n as the peer's link" "$peer" "$out"
    fi
  done
}
