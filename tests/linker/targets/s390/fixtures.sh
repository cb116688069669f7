# Helpers of the S/390 end-to-end tests that link objects of the test-only
# writer and read bytes back; sourced after the e2e library.
WRITER="$QUARN_BIN_DIR/elf-object-writer"

# make_object NAME: NAME.o from the description NAME.txt.
make_object() { "$WRITER" "$1.txt" "$1.o" || fail "writer refused $1.txt"; }

# section_hex FILE SECTION: the section's bytes as one hex string.
section_hex() {
  local dump
  dump=$(llvm-readelf -x "$2" "$1")
  awk '/^ *0x/ { for (i = 2; i <= 5 && i <= NF; i++) if ($i ~ /^[0-9a-f]+$/ && length($i) <= 8) printf "%s", $i }' <<< "$dump"
}

# section_field FILE SECTION FIELD: a column of the section's header line
# (2 address, 4 size, 5 entry size), counting from the name.
section_field() {
  local dump
  dump=$(llvm-readelf -S --wide "$1")
  awk -v n="$2" -v f="$3" '{ for (i = 1; i < NF; i++) if ($i == n) print $(i + f) }' <<< "$dump"
}
