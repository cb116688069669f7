# kestrin's build-id note: the SHA-1 (the default) and MD5 digests of the
# written output, random bytes, bytes given in hex with separators, the
# byte order of a big-endian output, styles it does not know, a note a
# script discards, and a link with nowhere to put one.
source "$QUARN_E2E_LIB"

PATH="$QUARN_BIN_DIR:$PATH"

cat > a.s <<'SRC'
  .text
  .globl start
start:
  .word 1, 2, 3
  .data
  .word 4
SRC
compile_arm a.o a.s
compile_for armeb-linux-gnueabihf abe.o a.s

# note_field FILE: the note section's offset and size, as two numbers.
note_field() {
  local headers line
  headers=$(llvm-readelf -S --wide "$1") || fail "llvm-readelf -S $1"
  line=$(grep -F '.note.gnu.build-id' <<< "$headers" || true)
  [[ $line =~ NOTE\ +[0-9a-f]+\ ([0-9a-f]+)\ ([0-9a-f]+) ]] || return 0
  echo "$((16#${BASH_REMATCH[1]})) $((16#${BASH_REMATCH[2]}))"
}
# digest_of FILE ALGORITHM: the digest of FILE with its note cleared, as
# the link computed it before it wrote the note.
digest_of() {
  local where
  where=$(note_field "$1")
  python3 - "$1" "$2" $where <<'PY'
import hashlib, sys
name, algorithm, offset, size = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
data = bytearray(open(name, "rb").read())
data[offset:offset + size] = bytes(size)
print(hashlib.new(algorithm, bytes(data)).hexdigest())
PY
}
build_id_of() {
  local notes
  notes=$(llvm-readelf -n "$1") || fail "llvm-readelf -n $1"
  awk '/Build ID:/ { print $3 }' <<< "$notes"
}

run_capture sha kestrin a.o -o sha -e start --build-id
expect_eq "sha1 status" 0 "$sha_status"
expect_eq "sha1 messages" "" "$sha_err"
read -r _ size <<< "$(note_field sha)"
expect_eq "sha1 note size" 36 "$size"
capture notes llvm-readelf -n sha
expect_contains "note type" "NT_GNU_BUILD_ID" "$notes"
expect_contains "descriptor size" "0x00000014" "$notes"
expect_eq "sha1 of the output" "$(digest_of sha sha1)" "$(build_id_of sha)"
capture sections llvm-readelf -S sha
expect_contains "a note section" ".note.gnu.build-id NOTE" "$sections"
# The same inputs give the same identity.
run_capture sha2 kestrin a.o -o sha2 -e start --build-id=sha1
expect_eq "sha1 is stable" "$(build_id_of sha)" "$(build_id_of sha2)"

run_capture md5 kestrin a.o -o md5 -e start --build-id=md5
expect_eq "md5 status" 0 "$md5_status"
read -r _ size <<< "$(note_field md5)"
expect_eq "md5 note size" 32 "$size"
expect_eq "md5 of the output" "$(digest_of md5 md5)" "$(build_id_of md5)"

run_capture uuid1 kestrin a.o -o uuid1 -e start --build-id=uuid
run_capture uuid2 kestrin a.o -o uuid2 -e start --build-id=uuid
expect_eq "uuid status" 0 "$uuid1_status"
id1=$(build_id_of uuid1)
expect_eq "uuid length" 32 "${#id1}"
[ "$id1" != "$(build_id_of uuid2)" ] || fail "two uuid notes are the same: $id1"

run_capture hex kestrin a.o -o hex -e start --build-id=0x0102-0a:FF
expect_eq "hex status" 0 "$hex_status"
capture dump llvm-readelf -x .note.gnu.build-id hex
expect_contains "hex note, little-endian words" "04000000 04000000 03000000 474e5500" "$dump"
expect_contains "hex descriptor" " 01020aff " "$dump"
read -r _ size <<< "$(note_field hex)"
expect_eq "hex note size" 20 "$size"

run_capture be kestrin -m armelfb_linux_eabi abe.o -o be -e start --build-id=0x0102
expect_eq "big-endian status" 0 "$be_status"
capture dump llvm-readelf -x .note.gnu.build-id be
expect_contains "big-endian words" "00000004 00000002 00000003 474e5500" "$dump"

for style in 0x123 xyz 0x; do
  run_capture bad kestrin a.o -o bad -e start --build-id=$style
  expect_eq "$style status" 0 "$bad_status"
  expect_contains "$style warns" "warning: unrecognized --build-id style ignored" "$bad_err"
  capture sections llvm-readelf -S bad
  expect_not_contains "$style makes no note" "build-id" "$sections"
done
run_capture none kestrin a.o -o none -e start --build-id --build-id=none
capture sections llvm-readelf -S none
expect_not_contains "none after a style" "build-id" "$sections"

printf 'SECTIONS { .text : { *(.text) } /DISCARD/ : { *(.note.gnu.build-id) } }\n' > discard.ld
run_capture gone kestrin -T discard.ld a.o -o gone -e start --build-id
expect_eq "discarded status" 0 "$gone_status"
expect_contains "discarded warns" "warning: .note.gnu.build-id section discarded, --build-id ignored" "$gone_err"

# Only a just-symbols input: nowhere to put the note, and nothing said.
run_capture js kestrin --just-symbols=a.o -o js -e 0 --build-id
expect_eq "just-symbols status" 0 "$js_status"
expect_eq "just-symbols messages" "" "$js_err"
capture sections llvm-readelf -S js
expect_not_contains "just-symbols makes no note" "build-id" "$sections"
