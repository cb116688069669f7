# A TILE-Gx executable whose objects use no GOT or PLT is updated in place
# after the object that defines the called function changes and the
# function moves: the update adds no GOT (it would need a segment the file
# has no program header for), and the unchanged caller's jump reaches the
# function where it now is. A change that then needs a GOT entry stops with
# status 2 and the patch-space message and leaves the output alone.
source "$QUARN_SOURCE_DIR/tests/linker/targets/tilegx/tilegx-common.sh"

FALLBACK="cannot perform incremental link"
for flavour in 64:little 32:big; do
  size=${flavour%%:*}
  tag=$size-${flavour##*:}
  obj "$flavour" user-$tag.o <<'DESC'
section .text progbits ax 8
zero .text 16
symbol _start global func .text 0 8
symbol helper global func undef 0
rela .text 8 helper 21 0
DESC
  # DEFS OFFSET [EXTRA]: helper at OFFSET of a .text of 2 KiB, with EXTRA
  # description lines.
  defs() {
    { cat <<DESC
section .text progbits ax 8
zero .text 2048
section .data progbits aw 8
zero .data 16
symbol helper global func .text $1 8
symbol val global object .data 0 8
DESC
      [ -z "${2:-}" ] || echo "$2"
    } | obj "$flavour" defs-$tag.o
  }
  program_headers() {
    capture h llvm-readelf -h "$1"
    grep 'Number of program headers' <<< "$h"
  }
  defs 0
  link_ok --incremental -z norelro -o prog-$tag user-$tag.o defs-$tag.o
  inode=$(stat -c %i prog-$tag)
  phdrs=$(program_headers prog-$tag)

  # Make the input newer than the output, then move helper.
  sleep 1
  defs 64
  link_ok --incremental-update -z norelro -o prog-$tag user-$tag.o defs-$tag.o
  case "$link_err" in
    *"$FALLBACK"* | *"--incremental-full"*) fail "$tag: not updated in place: $link_err" ;;
  esac
  expect_eq "$tag: same file" "$inode" "$(stat -c %i prog-$tag)"
  capture sections llvm-readelf -S prog-$tag
  expect_not_contains "$tag: no GOT added" " .got " "$sections"
  expect_eq "$tag: program headers" "$phdrs" "$(program_headers prog-$tag)"
  text=$((16#$(section_address prog-$tag .text)))
  helper=$((16#$(symbol_value prog-$tag helper)))
  expect_eq "$tag: helper moved" 64 "$((helper - 16#$(section_address prog-$tag .text) - 16))"
  expect_eq "$tag: jump to the moved helper" "$(hex "(helper - (text + 8)) >> 3")" \
    "$(bytes field prog-$tag "$(hex "text + 8")" 31 27)"

  # A GOT entry for val.
  sleep 1
  before=$(md5sum < prog-$tag)
  defs 64 "rela .text 0 val 64 0"
  run_capture link "$QUARN" --incremental-update -z norelro -o prog-$tag user-$tag.o defs-$tag.o
  expect_eq "$tag: new GOT status ($link_err)" 2 "$link_status"
  expect_contains "$tag: new GOT reason" \
    "out of patch space (GOT); relink with --incremental-full" "$link_err"
  expect_eq "$tag: new GOT keeps the output" "$before" "$(md5sum < prog-$tag)"
done
