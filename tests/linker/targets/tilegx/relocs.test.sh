# TILE-Gx relocation application: values land in the right bundle fields
# and keep every other bit, in both byte orders; absolute immediates of a
# shared object are left to its dynamic relocations but written where no
# dynamic relocation exists (debugging information); values that do not
# fit their field are reported; the dynamic relocations a shared object or
# PIE gets; copy relocations and -z nocopyreloc; a GOT of 0x8000 bytes or
# more is addressed from its middle; unsupported input is reported.
source "$QUARN_SOURCE_DIR/tests/linker/targets/tilegx/tilegx-common.sh"

ONES=ffffffffffffffff
TEXT=0x100000

# Bundles at .text + 8 * i, all bits set, and absolute symbols whose values
# the relocations place.
fields_desc() {
  cat <<DESC
section .text progbits ax 8
data .text $(printf "$ONES%.0s" 1 2 3 4 5 6)
symbol _start global func .text 0 8
symbol k123456 global notype abs 0x123456
symbol kbig global notype abs 0x123456789abcd
symbol k8000 global notype abs 0x80000000
symbol kc5 global notype abs 0xc5
symbol far global notype abs 0x$(hex "TEXT + 32 + 0x40008")
rela .text 0 k123456 38 0
rela .text 8 kbig 41 0
rela .text 16 k8000 41 0
rela .text 24 kc5 27 0
rela .text 32 far 20 0
rela .text 40 k123456 36 0x10
DESC
}

for flavour in 64:little 64:big 32:big; do
  size=${flavour%%:*}
  tag=$size-${flavour##*:}
  fields_desc | obj "$flavour" fields-$tag.o
  link_ok --section-start .text=$TEXT -o fields-$tag fields-$tag.o
  b() { bytes bundle fields-$tag "$(hex "TEXT + 8 * $1")"; }
  # HW1 of 0x123456 into X0, all other bits kept.
  expect_eq "$tag type 38" fffffffff0012fff "$(b 0)"
  # HW2 into X1: of a 64-bit value, or the sign copies of a 32-bit one.
  if [ "$size" = 64 ]; then
    expect_eq "$tag type 41" f91a2fffffffffff "$(b 1)"
    expect_eq "$tag type 41 (sign)" f80007ffffffffff "$(b 2)"
  else
    expect_eq "$tag type 41 (sign)" ffffffffffffffff "$(b 2)"
  fi
  # The 8-bit destination immediate, split at bit 31 and 49.
  expect_eq "$tag type 27" ffffffe2ffffffff "$(b 3)"
  # A 17-bit branch offset of 0x8001 words.
  expect_eq "$tag type 20" ffd007e0ffffffff "$(b 4)"
  expect_eq "$tag type 36" fffffffff3466fff "$(b 5)"
done
# The same field in the other byte order: the same value, other bytes.
capture le_text llvm-readelf -x .text fields-64-little
capture be_text llvm-readelf -x .text fields-64-big
expect_contains "little-endian bytes" "ff2f01f0 ffffffff" "$le_text"
expect_contains "big-endian bytes" "ffffffff f0012fff" "$be_text"

# Values that do not fit: a 32-bit word, a last halfword, a jump.
obj 64:little overflow.o <<'DESC'
section .text progbits ax 8
zero .text 24
section .data progbits aw 8
zero .data 8
symbol _start global func .text 0 8
symbol huge global notype abs 0x100000000
symbol half global notype abs 0x8000
symbol distant global func abs 0x4000000000
rela .data 0 huge 2 0
rela .text 0 half 44 0
rela .text 8 distant 21 0
DESC
run_capture over "$QUARN" -o overflow overflow.o
expect_eq "overflow status" 1 "$over_status"
[ "$(grep -c "relocation overflow" <<< "$over_err")" = 3 ] \
  || fail "three overflows expected: $over_err"

# A shared object: immediates of .text are left to dynamic relocations,
# those of debugging information written; data words against locals
# become RELATIVE, against an undefined global keep their type.
obj 64:little pic.o <<'DESC'
section .text progbits ax 8
data .text ffffffffffffffff 0000000000000000
section .data progbits aw 8
zero .data 32
section .debug_info progbits - 1
data .debug_info ffffffffffffffff
symbol loc local object .data 24 8
symbol hid global func .text 0 8 hidden
symbol ext global object undef 0
rela .text 0 loc 36 0
rela .debug_info 0 loc 37 0
rela .data 0 loc 1 4
rela .data 8 hid 1 0
rela .data 16 ext 2 0
rela .text 8 hid 64 0
DESC
link_ok -shared -o pic.so pic.o
text=$((16#$(section_address pic.so .text)))
expect_eq "shared .text immediate untouched" $ONES "$(bytes bundle pic.so "$(hex "$text")")"
loc=$(( 16#$(section_address pic.so .data) + 24 ))
capture debug llvm-readelf -x .debug_info pic.so
dbg=$(printf '%016x' $(( (0xffffffffffffffff & ~(0xffff << 43)) | ((loc & 0xffff) << 43) )))
dbg_le=$(sed 's/\(..\)/\1 /g' <<< "$dbg" | awk '{ for (i = 8; i >= 1; --i) printf "%s", $i; printf "\n" }')
expect_contains "debug immediate written" "${dbg_le:0:8} ${dbg_le:8:8}" "$debug"
capture relocs llvm-readelf -r --wide pic.so
data=$((16#$(section_address pic.so .data)))
expect_contains "local word: RELATIVE" "$(printf '%016x' "$data")  0000000000000013" "$relocs"
expect_contains "hidden function: RELATIVE" "$(printf '%016x' $((data + 8)))  0000000000000013" "$relocs"
expect_contains "undefined: own type" "$(printf '%016x' $((data + 16)))  0000000" "$relocs"
got=$((16#$(section_address pic.so .got)))
expect_contains "GOT entry of a hidden function: RELATIVE" \
  "$(printf '%016x' $((got + 16#$(bytes field pic.so "$(hex "text + 8")" 12 16))))  0000000000000013" "$relocs"
grep -q "$(printf '%016x' $((data + 16)))  0000000.00000002 .* ext + 0" <<< "$relocs" \
  || fail "undefined global keeps type 2 against ext: $relocs"
grep -q "$(printf '%016x' "$text")  0000000.00000024 .* loc + 0" <<< "$relocs" \
  || fail "the .text immediate has a dynamic relocation of type 36 against loc: $relocs"

# A PIE's GOT entry for a local symbol is relocated RELATIVE.
obj 64:little piegot.o <<'DESC'
section .text progbits ax 8
zero .text 8
section .data progbits aw 8
zero .data 8
symbol _start global func .text 0 8
symbol loc local object .data 0 8
rela .text 0 loc 64 0
DESC
link_ok -pie -o piegot piegot.o
got=$((16#$(section_address piegot .got)))
capture relocs llvm-readelf -r --wide piegot
expect_contains "PIE GOT entry: RELATIVE" "$(printf '%016x' $((got + 8)))  0000000000000013" "$relocs"

# Data of a shared object referred to from read-only data of an
# executable: a copy relocation, or with -z nocopyreloc a dynamic relocation of type 1; a
# type the dynamic linker cannot apply is an error.
obj 64:little shlib.o <<'DESC'
section .data progbits aw 8
zero .data 8
symbol sv global object .data 0 8
DESC
link_ok -shared -o shlib.so shlib.o
obj 64:little useit.o <<'DESC'
section .text progbits ax 8
zero .text 8
section .rodata progbits a 8
zero .rodata 8
symbol _start global func .text 0 8
symbol sv global object undef 0
rela .rodata 0 sv 1 0
DESC
link_ok -o copy useit.o shlib.so
capture relocs llvm-readelf -r --wide copy
grep -q "0000000.00000010 .* sv + 0" <<< "$relocs" || fail "COPY relocation expected: $relocs"
link_ok -z nocopyreloc -o nocopy useit.o shlib.so
capture relocs llvm-readelf -r --wide nocopy
grep -q "0000000.00000001 .* sv + 0" <<< "$relocs" || fail "type 1 against sv expected: $relocs"
obj 64:little imm8.o <<'DESC'
section .text progbits ax 8
zero .text 8
symbol _start global func .text 0 8
symbol sv global object undef 0
rela .text 0 sv 27 0
DESC
run_capture nopic "$QUARN" -z nocopyreloc -o imm8 imm8.o shlib.so
expect_eq "-z nocopyreloc type 27: status" 1 "$nopic_status"
expect_contains "-z nocopyreloc type 27: message" "requires unsupported dynamic reloc 27" "$nopic_err"

# GOT bias: 4096 entries and the reserved word make 0x8008 bytes.
{
  echo "section .text progbits ax 8"
  echo "zero .text $((8 * 4096))"
  echo "section .data progbits aw 8"
  echo "zero .data $((8 * 4096))"
  echo "symbol _start global func .text 0 8"
  for i in $(seq 0 4095); do
    echo "symbol v$i local object .data $((8 * i)) 8"
    echo "rela .text $((8 * i)) v$i 64 0"
  done
} | obj 64:little biggot.o
link_ok -o biggot biggot.o
got=$((16#$(section_address biggot .got)))
expect_eq "big GOT size" 8008 "$(section_size biggot .got)"
expect_eq "biased _GLOBAL_OFFSET_TABLE_" "$(hex "got + 0x8000")" "$(symbol_value biggot _GLOBAL_OFFSET_TABLE_)"
text=$((16#$(section_address biggot .text)))
expect_eq "first entry below the bias" 8008 "$(bytes field biggot "$(hex "text")" 12 16)"
expect_eq "last entry at the bias" 0 "$(bytes field biggot "$(hex "text + 8 * 4095")" 12 16)"
got=$((16#$(section_address piegot .got)))
expect_eq "small GOT unbiased" "$(hex "$got")" "$(symbol_value piegot _GLOBAL_OFFSET_TABLE_)"

# Unsupported input.
obj 64:little bad.o <<'DESC'
section .text progbits ax 8
zero .text 16
section .data progbits aw 8
zero .data 8
symbol _start global func .text 0 8
symbol loc local object .data 0 8
rela .text 0 loc 9 0
rela .text 8 loc 17 0
rel .data 0 loc 1
DESC
run_capture bad "$QUARN" -o bad bad.o
expect_eq "bad input: status" 1 "$bad_status"
expect_contains "unsupported type" "bad.o: unsupported reloc 9 against local symbol" "$bad_err"
expect_contains "dynamic-only type" "bad.o: unexpected reloc 17 in object file" "$bad_err"
expect_contains "REL section" "bad.o: unsupported REL reloc section" "$bad_err"

# A RELATIVE (or IRELATIVE) relocation writes a whole address: an absolute
# word of the other width (type 2 in 64-bit output, type 1 in 32-bit)
# against a local or a symbol that binds locally cannot take one in a
# shared object or PIE and is reported; the word type itself still can.
for flavour in $FLAVOURS; do
  if [ "${flavour%%:*}" = 64 ]; then narrow=2 word=1; else narrow=1 word=2; fi
  # symbol, type, expected: "error" or the symbol-less dynamic relocation
  # made (RELATIVE 0x13, IRELATIVE 0x5a)
  cases="loc $narrow error
hid $narrow error
loc $word 13
hid $word 13"
  # IRELATIVE is made for type 2 only.
  [ "$narrow" = 2 ] && cases="$cases
fn 2 error"
  [ "$word" = 2 ] && cases="$cases
fn 2 5a"
  while read -r sym type expected; do
    obj "$flavour" width.o <<DESC
section .text progbits ax 8
zero .text 8
section .data progbits aw 8
zero .data 16
symbol loc local object .data 8 8
symbol hid global func .text 0 8 hidden
symbol fn global ifunc .text 0 8 hidden
symbol _start global func .text 0 8
rela .data 0 $sym $type 0
DESC
    for mode in -shared -pie; do
      what="$flavour $sym type $type $mode"
      run_capture width "$QUARN" $mode -o width.out width.o
      if [ "$expected" = error ]; then
        expect_eq "$what: status" 1 "$width_status"
        expect_contains "$what: report" \
          "width.o: requires unsupported dynamic reloc $type; recompile with -fPIC" "$width_err"
      else
        expect_eq "$what: status: $width_err" 0 "$width_status"
        capture relocs llvm-readelf -r --wide width.out
        at=$(section_address width.out .data)
        found=$(awk -v t="$expected" -v at="$at" \
          '$2 ~ ("^0+" t "$") && $1 ~ ("^0*" at "$") { print "yes" }' <<< "$relocs")
        expect_eq "$what: relocation 0x$expected of the data word in $relocs" yes "$found"
      fi
    done
  done <<< "$cases"
done

# The report of a dynamic relocation the dynamic linker cannot apply comes
# once per section.
obj 64:little twice.o <<'DESC'
section .text progbits ax 8
zero .text 16
section .text.other progbits ax 8
zero .text.other 8
symbol ext global object undef 0
rela .text 0 ext 27 0
rela .text 8 ext 27 0
rela .text.other 0 ext 27 0
DESC
run_capture twice "$QUARN" -shared -o twice.so twice.o
expect_eq "unsupported dynamic relocations: status" 1 "$twice_status"
[ "$(grep -c "requires unsupported dynamic reloc 27; recompile with -fPIC" <<< "$twice_err")" = 2 ] \
  || fail "one report per section expected: $twice_err"
