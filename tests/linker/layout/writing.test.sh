# Writing the output: a freestanding ARM program whose objects share string
# literals runs under qemu; the link map, the build-id styles (a tree id is
# checked against the chunk digests of the file), the version note, the
# stack segment and the raw binary image.
source "$QUARN_E2E_LIB"

SAMPLE="$QUARN_SOURCE_DIR/samples/freestanding"
compile_arm start.o "$SAMPLE/start.s"
write_file shout.c <<'EOF'
int sys_write(int fd, const void *buf, unsigned len);
static unsigned len(const char *s) { unsigned n = 0; while (s[n]) n++; return n; }
void shout(const char *tag)
{
  sys_write(1, "merged:", len("merged:"));
  sys_write(1, tag, len(tag));
  sys_write(1, "\n", 1);
}
EOF
write_file main.c <<'EOF'
void shout(const char *tag);
int main(void)
{
  shout("merged:");   /* the same literal as in shout.c */
  shout("tail");
  return 7;
}
EOF
compile_arm shout.o shout.c
compile_arm main.o main.c
objs="start.o shout.o main.o"

# The program runs, and "merged:" is kept once in the merged strings.
run_capture link "$QUARN" -o prog $objs -Map prog.map
expect_eq "link status" 0 "$link_status"
run_capture run run_arm ./prog
expect_eq "exit status" 7 "$run_status"
expect_eq "program output" "merged:merged:
merged:tail" "$run_out"
expect_eq "copies of the shared literal" 1 "$(grep -a -o 'merged:' prog | wc -l)"

# The link map: the memory map with the .text line and an input section.
map=$(cat prog.map)
expect_contains "map header" "Memory map" "$map"
grep -Eq '^\.text +0x[0-9a-f]{8} +0x[0-9a-f]+$' prog.map || fail "no .text line in the map: $map"
grep -Eq '^ \.text +0x[0-9a-f]{8} +0x[0-9a-f]+ main\.o$' prog.map \
  || fail "no main.o .text line in the map: $map"

# The version note names the linker and is not loaded.
capture sections llvm-readelf -S prog
expect_contains "version note" ".note.gnu.quarn-version" "$sections"
expect_not_contains "no build-id by default" ".note.gnu.build-id" "$sections"

# build_id FILE: the descriptor of .note.gnu.build-id in hex.
build_id() {
  llvm-readelf -n "$1" | sed -n 's/.*Build ID: *//p'
}

# Styles and their descriptor lengths; sha1 and tree agree on a small file.
for style in md5 sha1 tree uuid; do
  run_capture l "$QUARN" -o "prog-$style" $objs --build-id=$style
  expect_eq "--build-id=$style status" 0 "$l_status"
done
expect_eq "md5 length" 32 "$(build_id prog-md5 | tr -d '\n' | wc -c)"
expect_eq "sha1 length" 40 "$(build_id prog-sha1 | tr -d '\n' | wc -c)"
expect_eq "tree equals sha1 below the threshold" "$(build_id prog-sha1)" "$(build_id prog-tree)"
expect_eq "uuid length" 32 "$(build_id prog-uuid | tr -d '\n' | wc -c)"
"$QUARN" -o prog-uuid2 $objs --build-id=uuid || fail "second uuid link"
[ "$(build_id prog-uuid)" != "$(build_id prog-uuid2)" ] || fail "two uuid links gave one id"
run_capture run run_arm ./prog-sha1
expect_eq "exit status with a build-id" 7 "$run_status"

# The id is the digest of the file with its own descriptor still zero.
zeroed_digest() {
  local file=$1 tool=$2 size=$3
  local off
  off=$(llvm-readelf -S -W "$file" | awk '$2 == ".note.gnu.build-id" { print $5 } $3 == ".note.gnu.build-id" { print $6 }' | sed -n 1p)
  [ -n "$off" ] || fail "no build-id section in $file"
  cp "$file" zeroed
  dd if=/dev/zero of=zeroed bs=1 seek=$((16#$off + 16)) count="$size" conv=notrunc status=none
  $tool zeroed | cut -d' ' -f1
}
expect_eq "md5 id" "$(zeroed_digest prog-md5 md5sum 16)" "$(build_id prog-md5)"
expect_eq "sha1 id" "$(zeroed_digest prog-sha1 sha1sum 20)" "$(build_id prog-sha1)"

# A tree id in 4 KiB chunks: SHA-1 of the MD5 of every chunk.
run_capture l "$QUARN" -o prog-chunks $objs --build-id=tree \
  --build-id-min-file-size-for-treehash=0 --build-id-chunk-size-for-treehash=4096
expect_eq "chunked tree status" 0 "$l_status"
zeroed_digest prog-chunks true 20 > /dev/null
rm -f chunk.*
split -b 4096 -a 4 zeroed chunk.
tree=$(for c in chunk.*; do md5sum "$c" | cut -d' ' -f1; done | tr -d '\n' | xxd -r -p | sha1sum | cut -d' ' -f1)
expect_eq "tree id" "$tree" "$(build_id prog-chunks)"
[ "$(build_id prog-chunks)" != "$(build_id prog-sha1)" ] || fail "chunked tree id equals the sha1 id"

# Literal ids, and the refused values.
run_capture l "$QUARN" -o prog-hex $objs --build-id=0x0123-4567:89ab
expect_eq "hex status" 0 "$l_status"
expect_eq "hex id" "0123456789ab" "$(build_id prog-hex)"
run_capture l "$QUARN" -o prog-bad $objs --build-id=0x123
expect_eq "odd hex status" 1 "$l_status"
expect_contains "odd hex message" "--build-id argument '0x123' not a valid hex number" "$l_err"
run_capture l "$QUARN" -o prog-bad $objs --build-id=crc
expect_eq "unknown style status" 1 "$l_status"
expect_contains "unknown style message" "unrecognized --build-id argument 'crc'" "$l_err"

# The stack segment: made by -z execstack or -z stack-size, with its size.
run_capture l "$QUARN" -o prog-stack $objs -z execstack -z stack-size=0x40000
expect_eq "stack status" 0 "$l_status"
stack=$(llvm-readelf -l -W prog-stack | grep GNU_STACK || true)
[ -n "$stack" ] || fail "no PT_GNU_STACK with -z execstack"
expect_contains "stack size" "0x40000 RWE" "$stack"
expect_contains "executable stack" "RWE" "$stack"
run_capture l "$QUARN" -o prog-nostack $objs -z noexecstack
expect_eq "noexecstack status" 0 "$l_status"
stack=$(llvm-readelf -l -W prog-nostack | grep GNU_STACK || true)
expect_contains "non-executable stack" "RW " "$stack"

# The raw image starts at the lowest loaded address, not at address 0: a
# program linked at 0x80000000 stays small, begins with the first
# instruction of _start (mov fp, #0) and holds the program's strings.
run_capture l "$QUARN" -o prog.bin $objs --oformat binary -Ttext=0x80000000
expect_eq "binary status" 0 "$l_status"
size=$(stat -c %s prog.bin)
[ "$size" -gt 0 ] && [ "$size" -lt 4096 ] || fail "binary image of $size bytes"
expect_eq "binary starts with _start" "00b0a0e3" "$(dd if=prog.bin bs=1 count=4 status=none | xxd -p)"
expect_eq "strings in the binary image" 1 "$(grep -a -o 'merged:' prog.bin | wc -l)"
