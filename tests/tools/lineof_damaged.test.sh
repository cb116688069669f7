# lineof over damaged debugging information: lengths, offsets and opcodes
# of each DWARF 5 section overwritten in turn give fewer answers, never a
# crash, a hang or a read outside the file.
source "$QUARN_E2E_LIB"
export LC_ALL=C
LINEOF=$QUARN_BIN_DIR/lineof
cp "$QUARN_SOURCE_DIR/tests/tools/fixtures/inlined.c" .
compile_arm inlined.o inlined.c -O2 -gdwarf-5
"$QUARN" -static -e compute inlined.o -o arm-dwarf5 --unresolved-symbols=ignore-all \
  || fail "quarn could not link arm-dwarf5"
addrs=$(llvm-objdump -d --no-show-raw-insn arm-dwarf5 | awk '/^ *[0-9a-f]+:/ { sub(/:.*/, ""); gsub(/ /, ""); print "0x" $0 }')
first=${addrs%%$'\n'*}
capture out "$LINEOF" -e arm-dwarf5 -f -s "$first"
expect_eq "answers while undamaged" "compute
inlined.c:19" "$out"

section_span() {
  local off size
  read -r off size < <(llvm-readelf -S --wide "$1" | sed 's/\[ */[/' \
                         | awk -v name="$2" '$2 == name { print $5, $6 }')
  [ -n "${size:-}" ] && echo $((16#$off)) $((16#$size))
}
for name in .debug_info .debug_line .debug_abbrev .debug_str_offsets .debug_addr; do
  read -r off size < <(section_span arm-dwarf5 $name)
  [ -n "${size:-}" ] || fail "arm-dwarf5 has no $name"
  for at in 0 4 8 17 $((size / 2)); do
    for fill in '\xff\xff\xff\xff' '\x7f\x80\x80\x00'; do
      cp arm-dwarf5 damaged
      printf "$fill" | dd of=damaged bs=1 seek=$((off + at)) conv=notrunc status=none
      run_bounded r "$LINEOF" -e damaged -f -i $addrs
      expect_eq "$name damaged at $at with $fill" 0 "$r_status"
    done
  done
done
