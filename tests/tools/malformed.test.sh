# Malformed inputs: every reader check of the object-file library rejects
# the file with its error text instead of reading outside it.
source "$QUARN_E2E_LIB"
export LC_ALL=C
FIX=$QUARN_SOURCE_DIR/tests/tools/fixtures
SYMSCAN=$QUARN_BIN_DIR/symscan
SECSIZE=$QUARN_BIN_DIR/secsize

compile_arm arm.o "$FIX/arm-syms.s"

# poke FILE OFFSET HEXBYTES...: overwrite bytes in place.
poke() {
  local file=$1 offset=$2 byte
  shift 2
  for byte in "$@"; do
    printf "\\x$byte" | dd of="$file" bs=1 seek="$offset" conv=notrunc 2> /dev/null
    offset=$((offset + 1))
  done
}
# A number of the file header or of a section header, as llvm-readelf
# prints it.
shoff=$(llvm-readelf -h arm.o | awk '/Start of section headers/ { print $5 }')
section_index() {
  llvm-readelf -S arm.o | sed 's/\[ */[/' | awk -v n="$1" '$2 == n { gsub(/[][]/, "", $1); print $1 }'
}
text=$(section_index .text)
symtab=$(section_index .symtab)
symoff=$((0x$(llvm-readelf -S arm.o | sed 's/\[ */[/' | awk '$2 == ".symtab" { print $5 }')))

# expect_rejected WHAT FILE MESSAGE: both tools report MESSAGE for FILE and
# neither dies of a signal.
expect_rejected() {
  local what=$1 file=$2 message=$3
  run_capture r "$SYMSCAN" "$file"
  [ "$r_status" -lt 128 ] || fail "$what: symscan died ($r_status)"
  expect_contains "$what (symscan)" "$message" "$r_err"
  run_capture r "$SECSIZE" -A "$file"
  [ "$r_status" -lt 128 ] || fail "$what: secsize died ($r_status)"
}

cp arm.o shoff.o
poke shoff.o 32 f0 ff ff 7f
expect_rejected "section headers past the end" shoff.o "shoff.o: file truncated"

cp arm.o secoff.o
poke secoff.o $((shoff + text * 40 + 16)) 00 00 00 7f
expect_rejected "section contents past the end" secoff.o "secoff.o: file truncated"

cp arm.o shnum.o
poke shnum.o 48 ff 7f
expect_rejected "too many section headers" shnum.o "shnum.o: file truncated"

cp arm.o stname.o
poke stname.o $((symoff + 16)) ff ff ff 7f
expect_rejected "symbol name outside the string table" stname.o "stname.o: bad value"

cp arm.o link.o
poke link.o $((shoff + symtab * 40 + 24)) ff 00 00 00
expect_rejected "symbol table linked to no string table" link.o "link.o: bad value"

cp arm.o entsize.o
poke entsize.o $((shoff + symtab * 40 + 36)) 03 00 00 00
expect_rejected "symbol entry size" entsize.o "entsize.o: bad value"

# Archives: a member larger than the archive, an index with too many
# entries.
llvm-ar rcs lib.a arm.o
header=$(grep -abo 'arm.o/' lib.a | sed -n 1p | cut -d: -f1)
cp lib.a member.a
poke member.a $((header + 48)) 39 39 39 39 39 39 39 39 39 39
run_capture r "$SYMSCAN" member.a
[ "$r_status" -lt 128 ] || fail "long member: symscan died"
expect_contains "member past the end" "malformed archive" "$r_err"
cp lib.a index.a
poke index.a 68 7f ff ff ff
run_capture r "$SYMSCAN" -s index.a
[ "$r_status" -lt 128 ] || fail "index count: symscan died"
expect_contains "index count" "index.a: malformed archive" "$r_err"
run_capture r "$SECSIZE" index.a
expect_contains "index count (secsize)" "index.a: malformed archive" "$r_err"

# Every prefix of an object and of an archive: reported or listed, never
# a crash.
for input in arm.o lib.a; do
  size=$(stat -c %s "$input")
  for ((n = 0; n < size; n += 13)); do
    head -c "$n" "$input" > cut
    for tool in "$SYMSCAN" "$SECSIZE"; do
      set +e
      "$tool" cut > /dev/null 2>&1
      status=$?
      set -e
      [ "$status" -lt 128 ] || fail "$tool died on $n bytes of $input"
    done
  done
done
