# TILE-Gx TLS sequences: general- and initial-exec code against a symbol
# an executable defines becomes local-exec code, against one of a shared
# object initial-exec code; a shared object keeps the general-dynamic
# model with a GOT pair and a PLT call to __tls_get_addr, which the link
# adds itself. The rewritten bundles are compared with the encodings
# worked out by hand from the instruction formats (every bundle starts
# as 0x0123456789abcdef, so kept, copied and set bits all show).
source "$QUARN_SOURCE_DIR/tests/linker/targets/tilegx/tilegx-common.sh"

PATTERN=0123456789abcdef

# tls_desc SYMBOL-DEFINITION: the sequence of every TLS type at .text + 8k.
tls_desc() {
  local pattern_le
  pattern_le=$(sed 's/\(..\)/\1 /g' <<< "$PATTERN" | awk '{ for (i = 8; i >= 1; --i) printf "%s", $i }')
  echo "section .text progbits ax 8"
  for i in $(seq 0 13); do echo "data .text $1"; done
  echo "section .tdata progbits awT 8"
  echo "zero .tdata 16"
  echo "symbol _start global func .text 0 8"
  echo "$2"
  local k=0
  for t in 78 79 112 113 114 115 116 92 117 118 119 120 121 80; do
    echo "rela .text $((8 * k)) tv $t 0"
    k=$((k + 1))
  done
}

# check_bundles FILE "OFFSET:HEX ...": bundles at .text + OFFSET.
check_bundles() {
  local file=$1 text pair
  text=$((16#$(section_address "$file" .text)))
  for pair in $2; do
    expect_eq "$file bundle at +${pair%%:*}" "${pair##*:}" \
      "$(bytes bundle "$file" "$(hex "text + ${pair%%:*}")")"
  done
}

for flavour in 64:little 64:big 32:little; do
  size=${flavour%%:*}
  tag=$size-${flavour##*:}
  if [ "${flavour##*:}" = little ]; then
    fill=$(sed 's/\(..\)/\1 /g' <<< "$PATTERN" | awk '{ for (i = 8; i >= 1; --i) printf "%s", $i }')
  else
    fill=$PATTERN
  fi

  # Defined in the executable: local exec, tv at TLS offset 8.
  tls_desc "$fill" "symbol tv global tls .tdata 8 8" | obj "$flavour" def-$tag.o
  link_ok -o def-$tag def-$tag.o
  if [ "$size" = 64 ]; then
    check_bundles def-$tag "0:0123456780008def 8:0000456789abcdef 16:283bf80009abcdef
      24:01234567d00f5def 32:2807ad6789abcdef 40:01234567a9a75def 48:1923ad6789abcdef
      56:0123456780008def 64:283bfd6789abcdef 72:01234567d107fbef 80:283bf9e789abcdef
      88:01234567d1abfbef 96:2d25f9e789abcdef 104:0123456780008def"
  else
    check_bundles def-$tag "16:283bf80009abcdef 24:01234567d00b5def 32:2805ad6789abcdef
      40:01234567a9a35def 48:1921ad6789abcdef 72:01234567d107fbef"
  fi
  capture syms llvm-readelf -s -r --wide def-$tag
  expect_not_contains "$tag: no __tls_get_addr" "__tls_get_addr" "$syms"

  # From a shared object: initial exec through one TPOFF GOT word.
  obj "$flavour" tlib-$tag.o <<'DESC'
section .tdata progbits awT 8
zero .tdata 16
symbol tv global tls .tdata 8 8
DESC
  link_ok -shared -o tlib-$tag.so tlib-$tag.o
  tls_desc "$fill" "symbol tv global tls undef 0" | obj "$flavour" use-$tag.o
  link_ok -o use-$tag use-$tag.o tlib-$tag.so
  word=$((size / 8))
  if [ "$size" = 64 ]; then
    check_bundles use-$tag "16:286ae80009abcdef 24:01234567d00f5def 64:286aed6789abcdef
      72:01234567d00efdef 80:28067d6789abcdef 88:01234567a9a6fdef 96:19227d6789abcdef"
  else
    check_bundles use-$tag "16:286a980009abcdef 24:01234567d00b5def 64:286a9d6789abcdef
      72:01234567d00afdef 80:28047d6789abcdef 88:01234567a9a2fdef 96:19207d6789abcdef"
  fi
  text=$((16#$(section_address use-$tag .text)))
  got=$((16#$(section_address use-$tag .got)))
  for at in 0 56; do
    expect_eq "$tag IE GOT offset at +$at" "$(hex "word")" \
      "$(bytes field use-$tag "$(hex "text + at")" 12 16)"
  done
  capture relocs llvm-readelf -r --wide use-$tag
  tpoff=$( [ "$size" = 64 ] && echo 6c || echo 6f)
  [ "$(grep -c "$(printf "%0$((size / 4))x" $((got + word)))  .*${tpoff} .* tv + 0" <<< "$relocs")" = 1 ] \
    || fail "$tag: one TPOFF relocation for tv's GOT word: $relocs"

  # A shared object keeps general dynamic.
  tls_desc "$fill" "symbol tv global tls .tdata 8 8" | obj "$flavour" dyn-$tag.o
  link_ok -shared -o dyn-$tag.so dyn-$tag.o
  if [ "$size" = 64 ]; then
    check_bundles dyn-$tag.so "24:01234567d107fdef 32:283bfd6789abcdef 40:01234567d1abfdef
      48:2d25fd6789abcdef 64:286aed6789abcdef 72:01234567d00efdef 80:28067d6789abcdef
      88:01234567a9a6fdef 96:19227d6789abcdef 104:0123456780008def"
  fi
  capture relocs llvm-readelf -r --dyn-syms --wide dyn-$tag.so
  if [ "$size" = 64 ]; then mod=6a off=6b tp=6c; else mod=6d off=6e tp=6f; fi
  for t in $mod $off $tp; do
    grep -q "$t .* tv + 0" <<< "$relocs" || fail "$tag: relocation $t against tv: $relocs"
  done
  expect_contains "$tag: __tls_get_addr entered" "UND __tls_get_addr" "$relocs"
  # The call reaches __tls_get_addr's PLT entry, the only one.
  expect_eq "$tag: one PLT entry" 50 "$(section_size dyn-$tag.so .plt)"
  text=$((16#$(section_address dyn-$tag.so .text)))
  plt=$((16#$(section_address dyn-$tag.so .plt)))
  expect_eq "$tag call" "$(hex "((plt + 40 - (text + 16)) >> 3) & 0x7ffffff")" \
    "$(bytes field dyn-$tag.so "$(hex "text + 16")" 31 27)"
  got=$((16#$(section_address dyn-$tag.so .got)))
  pair=$(bytes field dyn-$tag.so "$(hex "text")" 12 16)
  grep -q "$(printf "%0$((size / 4))x" $((got + 16#$pair)))  .*$mod .* tv + 0" <<< "$relocs" \
    || fail "$tag: the GD field ($pair) names the module word: $relocs"
done
