# i386 objects no compiler makes: every relocation type against every kind
# of symbol (local, section symbols with zero and non-zero values, global,
# undefined, TLS, functions, indirect functions, absolute, common,
# protected), in code that looks like a TLS call sequence, in data and in
# a debug section, and at places where the field runs past the end of its
# section. Each link, as an executable, a PIE, a shared object and with -r,
# ends with success or with ordinary errors: never an internal error or a
# crash. Then the messages that name the fault: a section symbol with a
# value, fields past the end, TLS sequences that start before their
# section, and unwind addresses that count from a GOT the link lacks.
source "$QUARN_E2E_LIB"
WRITER="$QUARN_BIN_DIR/elf-object-writer"

kinds=(loc sec0 sec4 glob und weak tl tg fn ifn lifn abs com prot)
# One 16-byte block of code per symbol kind: a general-dynamic lea through
# %ebx, a direct call and a nop, then a descriptor call and a baseless mov,
# so that the rewrites find the bytes they look for; the field is at 2.
block="8d830000 0000e800 00000090 ff108b05"

# describe TYPE FILE: the object with TYPE against every symbol kind.
describe() {
  local type=$1 i k
  {
    echo "elf 32 little 3"
    echo "section .text progbits ax 16"
    for k in "${kinds[@]}"; do echo "data .text $block"; done
    echo "section .data progbits aw 4"
    echo "zero .data $((8 * ${#kinds[@]}))"
    echo "section .tdata progbits awT 4"
    echo "zero .tdata 16"
    echo "section .debug_info progbits - 1"
    echo "zero .debug_info $((4 * ${#kinds[@]}))"
    echo "symbol _start global func .text 0"
    echo "symbol loc local object .data 0 4"
    echo "symbol sec0 local section .data 0"
    echo "symbol sec4 local section .data 4"
    echo "symbol glob global object .data 8 4"
    echo "symbol und global notype undef 0"
    echo "symbol weak weak notype undef 0"
    echo "symbol tl local tls .tdata 0 4"
    echo "symbol tg global tls .tdata 4 4"
    echo "symbol fn global func .text 16 16 hidden"
    echo "symbol ifn global ifunc .text 32 16"
    echo "symbol lifn local ifunc .text 48 16"
    echo "symbol abs global object abs 0x1234"
    echo "symbol com global object common 4 4"
    echo "symbol prot global object .data 12 4 protected"
    i=0
    for k in "${kinds[@]}"; do
      echo "rel .text $((16 * i + 2)) $k $type"
      echo "rel .data $((8 * i)) $k $type"
      echo "rel .debug_info $((4 * i)) $k $type"
      i=$((i + 1))
    done
    # Fields at the very start and running past the end of their sections.
    echo "rel .text 0 glob $type"
    echo "rel .text $((16 * ${#kinds[@]} - 2)) loc $type"
    echo "rel .data $((8 * ${#kinds[@]} - 1)) tg $type"
  } > "$2"
}

# Every type the backend knows, the two it ignores, and some it does not.
types=($(seq 0 43) 200 250 251 255)
for type in "${types[@]}"; do
  describe "$type" "t$type.txt"
  "$WRITER" "t$type.txt" "t$type.o" || fail "cannot write t$type.o"
  for flags in "" -pie -shared -r "--emit-relocs -shared"; do
    run_bounded link "$QUARN" -m elf_i386 $flags -o "out$type" "t$type.o"
    what="type $type ${flags:-(executable)}"
    case $link_status in
      0 | 1) ;;
      *) fail "$what: status $link_status: $link_err" ;;
    esac
    case $link_err in
      *"internal error"*) fail "$what: $link_err" ;;
    esac
  done
done

# The messages themselves, in a shared object.
run_capture r16 "$QUARN" -m elf_i386 -shared -o r16.so t20.o
expect_eq "R_386_16 status" 1 "$r16_status"
expect_contains "section symbol with a value" "t20.o: section symbol 3 has a non-zero value" \
  "$r16_err"
expect_contains "field past the end of .data" "reloc has bad offset" "$r16_err"

# A 32-bit field three bytes from the end is refused whole, and nothing
# past the section changes: the following section keeps its bytes.
write_file tail.txt <<'DESC'
elf 32 little 3
section .text progbits ax 4
data .text c3
section .data progbits aw 1
data .data 11223344
section .data.next progbits aw 1
data .data.next 55667788
symbol _start global func .text 0
symbol v global object .data 0 4
rel .data 1 v 1
DESC
"$WRITER" tail.txt tail.o || fail "cannot write tail.o"
run_capture tail "$QUARN" -m elf_i386 --noinhibit-exec -o tail tail.o
expect_contains "32-bit field past the end" "reloc has bad offset 1" "$tail_err"
data=$(llvm-readelf -x .data tail)
expect_contains "bytes of and after the short field kept" "11223344 55667788" "$data"

# TLS sequences whose instruction bytes would start before the section.
run_capture gd "$QUARN" -m elf_i386 -o gd t18.o
expect_eq "GD at the start status" 1 "$gd_status"
expect_contains "GD at the start" "TLS relocation out of range" "$gd_err"
expect_not_contains "GD at the start: no internal error" "internal error" "$gd_err"

# Unwind information whose addresses count from the GOT, in a link that
# made none: an error, not a header built on a missing base.
write_file eh.s <<'S'
  .text
  .globl _start
_start:
  ret
  .section .eh_frame,"a",@progbits
cie:
  .long cie_end - cie_id
cie_id:
  .long 0
  .byte 1
  .asciz "zR"
  .byte 1, 0x7c, 8, 1
  .byte 0x3b                 # data-relative, signed 4 bytes
  .p2align 2
cie_end:
  .long fde_end - fde_id
fde_id:
  .long fde_id - cie
  .long _start
  .long 1
  .byte 0
  .p2align 2
fde_end:
S
compile_for i386-linux-gnu eh.o eh.s
run_capture eh "$QUARN" -m elf_i386 --eh-frame-hdr -o eh eh.o
expect_eq "data-relative unwind addresses without a GOT: status" 1 "$eh_status"
expect_contains "data-relative unwind addresses without a GOT" \
  "unwind information uses data-relative addresses, but the output has no global offset table" \
  "$eh_err"
