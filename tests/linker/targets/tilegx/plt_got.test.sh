# TILE-Gx PLT and GOT in all four flavours: an executable calling three
# functions of a shared object gets a header and three 40-byte entries
# whose bundles reach their .got.plt words, .got.plt words that start at
# the PLT, JMP_SLOT relocations, and calls that branch to the entries; a
# shared object's first GOT word holds the address of .dynamic.
source "$QUARN_SOURCE_DIR/tests/linker/targets/tilegx/tilegx-common.sh"

for flavour in $FLAVOURS; do
  size=${flavour%%:*}
  word=$((size / 8))
  obj "$flavour" lib-$size-${flavour##*:}.o <<'DESC'
section .text progbits ax 8
zero .text 24
section .data progbits aw 8
zero .data 8
symbol f1 global func .text 0 8
symbol f2 global func .text 8 8
symbol f3 global func .text 16 8
symbol var global object .data 0 8
DESC
  # e_flags 5 on the input: the output's stay 0.
  obj "$flavour" main-$size-${flavour##*:}.o 5 <<'DESC'
section .text progbits ax 8
zero .text 40
symbol _start global func .text 0 40
symbol f1 global func undef 0
symbol f2 global func undef 0
symbol f3 global func undef 0
symbol var global object undef 0
rela .text 0 f1 22 0
rela .text 8 f2 22 0
rela .text 16 f3 21 0
rela .text 24 f1 22 0
rela .text 32 var 64 0
DESC
  tag=$size-${flavour##*:}
  link_ok -shared -o lib-$tag.so lib-$tag.o
  link_ok -o main-$tag main-$tag.o lib-$tag.so

  expect_eq "$tag .plt size" a0 "$(section_size main-$tag .plt)"
  expect_eq "$tag .got.plt size" "$(hex "5 * word")" "$(section_size main-$tag .got.plt)"
  expect_eq "$tag PLT bytes" "ok 3" "$(bytes plt main-$tag)"

  capture headers llvm-readelf -h -S -l --wide main-$tag
  expect_contains "$tag e_flags" "Flags:                             0x0" "$headers"
  interp=/lib/ld.so.1
  [ "$size" = 32 ] && interp=/lib32/ld.so.1
  expect_contains "$tag interpreter" "[Requesting program interpreter: $interp]" "$headers"
  plt_index=$(awk '$2 == ".plt" { gsub(/[][]/, "", $1); print $1 }' <<< "$(sed 's/\[ */[/' <<< "$headers")")
  expect_contains "$tag .plt entsize" "PROGBITS" "$(grep ' \.plt ' <<< "$headers")"
  [ "$(awk '$2 == ".plt" { print $7 }' <<< "$(sed 's/\[ */[/' <<< "$headers")")" = 28 ] \
    || fail "$tag: .plt entry size is not 40: $headers"
  [ "$(awk '$2 == ".rela.plt" { print $10 }' <<< "$(sed 's/\[ */[/' <<< "$headers")")" = "$plt_index" ] \
    || fail "$tag: .rela.plt does not name .plt ($plt_index): $headers"

  capture relocs llvm-readelf -r --wide main-$tag
  slot_type=$( [ "$size" = 64 ] && echo 0000000000000012 || echo 12)
  got_plt=$((16#$(section_address main-$tag .got.plt)))
  plt=$((16#$(section_address main-$tag .plt)))
  text=$((16#$(section_address main-$tag .text)))
  for i in 0 1 2; do
    expect_contains "$tag JMP_SLOT $i" "$(printf "%0$((size / 4))x" $((got_plt + word * (2 + i))))" "$relocs"
  done
  [ "$(grep -c "12 Unknown\|12 R_TILEGX_JMP_SLOT" <<< "$relocs")" = 3 ] \
    || fail "$tag: three JMP_SLOT relocations expected: $relocs"
  # The calls branch to their entries: word offsets at bit 31, 27 bits.
  for call in "0 0" "1 1" "2 2" "3 0"; do
    set -- $call
    want=$(( ((plt + 40 * ($2 + 1)) - (text + 8 * $1)) >> 3 ))
    expect_eq "$tag call $1" "$(hex "$want")" "$(bytes field main-$tag "$(hex "text + 8 * $1")" 31 27)"
  done
  # The executable's reserved GOT word is 0; var's GOT word is the next.
  got=$((16#$(section_address main-$tag .got)))
  expect_eq "$tag GOT word 0" 0 "$(bytes word main-$tag "$(hex "$got")")"
  expect_eq "$tag GOT offset" "$(hex "word")" "$(bytes field main-$tag "$(hex "text + 32")" 12 16)"

  # A shared object's first GOT word is the address of .dynamic.
  obj "$flavour" pic-$tag.o <<'DESC'
section .text progbits ax 8
zero .text 8
section .data progbits aw 8
zero .data 8
symbol loc local object .data 0 8
rela .text 0 loc 64 0
DESC
  link_ok -shared -o pic-$tag.so pic-$tag.o
  got=$((16#$(section_address pic-$tag.so .got)))
  expect_eq "$tag shared GOT word 0" "$(section_address pic-$tag.so .dynamic)" \
    "$(bytes word pic-$tag.so "$(hex "$got")")"
done

# -z now: .got.plt joins the read-only-after-relocation part.
link_ok -z now -o main-now main-64-little.o lib-64-little.so
capture segs llvm-readelf -l --wide main-now
expect_eq "-z now PLT bytes" "ok 3" "$(bytes plt main-now)"
capture phdrs llvm-readelf -l --wide main-now
relro_line=$(awk '$1 == "GNU_RELRO" { print $3, $6 }' <<< "$phdrs")
start=$((${relro_line%% *})); span=$((${relro_line##* }))
gp=$((16#$(section_address main-now .got.plt)))
[ "$gp" -ge "$start" ] && [ "$gp" -lt $((start + span)) ] \
  || fail "-z now: .got.plt at $(hex "$gp") outside GNU_RELRO $relro_line"

# An entry 128 GiB away from its .got.plt word cannot reach it.
run_capture far "$QUARN" --section-start .plt=0x2000000000 --section-start .got.plt=0x400000 \
  -o far main-64-little.o lib-64-little.so
expect_eq "far PLT: status" 1 "$far_status"
expect_contains "far PLT: message" "PLT entry cannot reach its .got.plt word" "$far_err"
