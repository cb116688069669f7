# An incremental update of a TILE-Gx executable in place: after the object
# defining a function and a variable changes and both move, the unchanged
# object's call and GOT entry follow them (its relocations are applied
# again), the GOT keeps its size and words, and the file is the same.
source "$QUARN_SOURCE_DIR/tests/linker/targets/tilegx/tilegx-common.sh"

FALLBACK="cannot perform incremental link"

for flavour in 64:little 32:big; do
  size=${flavour%%:*}
  word=$((size / 8))
  tag=$size-${flavour##*:}
  obj "$flavour" user-$tag.o <<'DESC'
section .text progbits ax 8
zero .text 16
symbol _start global func .text 0 8
symbol val global object undef 0
symbol helper global func undef 0
rela .text 0 val 64 0
rela .text 8 helper 21 0
DESC
  defs() {
    obj "$flavour" defs-$tag.o <<DESC
section .text progbits ax 8
zero .text 2048
section .data progbits aw 8
zero .data 64
symbol helper global func .text $1 8
symbol val global object .data $2 8
DESC
  }
  defs 0 8
  link_ok --incremental -z norelro -o prog-$tag user-$tag.o defs-$tag.o
  expect_contains "$tag: first link is full" "linking with --incremental-full" "$link_err"
  got_before=$(section_address prog-$tag .got):$(section_size prog-$tag .got)
  inode=$(stat -c %i prog-$tag)

  # Make the input newer than the output, then move both symbols.
  sleep 1
  defs 64 16
  link_ok --incremental -z norelro -o prog-$tag user-$tag.o defs-$tag.o
  case "$link_err" in
    *"$FALLBACK"* | *"--incremental-full"*) fail "$tag: not updated in place: $link_err" ;;
  esac
  expect_eq "$tag: same file" "$inode" "$(stat -c %i prog-$tag)"
  expect_eq "$tag: GOT kept" "$got_before" "$(section_address prog-$tag .got):$(section_size prog-$tag .got)"

  text=$((16#$(section_address prog-$tag .text)))
  got=$((16#$(section_address prog-$tag .got)))
  expect_eq "$tag: GOT offset of val" "$(hex "word")" "$(bytes field prog-$tag "$(hex "text")" 12 16)"
  expect_eq "$tag: GOT word 0" 0 "$(bytes word prog-$tag "$(hex "got")")"
  expect_eq "$tag: GOT word of val" "$(symbol_value prog-$tag val)" \
    "$(bytes word prog-$tag "$(hex "got + word")")"
  helper=$((16#$(symbol_value prog-$tag helper)))
  expect_eq "$tag: call of helper" "$(hex "(helper - (text + 8)) >> 3")" \
    "$(bytes field prog-$tag "$(hex "text + 8")" 31 27)"
done
