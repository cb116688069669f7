# The instruction rewrites of i386 links, checked byte for byte: TLS
# general-dynamic sequences made local-exec (11- and 12-byte forms, direct,
# with a trailing nop, indirect, with a SIB byte) or initial-exec,
# local-dynamic made local-exec, initial-exec loads made immediates, TLS
# descriptors made loads and no-ops, GOT loads made leas; the PLT templates
# of executables and position-independent outputs; and the messages for
# sequences of the wrong form.
source "$QUARN_E2E_LIB"

TRIPLE=i386-linux-gnu

# section_hex: the bytes of a hex dump of llvm-readelf -x on standard
# input, as one hex string (the dump's columns are fixed: address, then
# four groups of up to eight digits).
# section_field FILE NAME K: field K after the name in NAME's line of the
# section table (1 address, 2 offset, 3 size).
section_field() {
  awk -v n="$2" -v k="$3" '{ for (i = 1; i < NF; i++) if ($i == n) { print $(i + 1 + k); exit } }' < <(llvm-readelf -S "$1")
}

section_hex() {
  awk '/^0x/ { s = substr($0, 12, 35); gsub(/ /, "", s); printf "%s", s }'
}

# hex_at FILE SYMBOL COUNT: COUNT bytes of FILE's .text at SYMBOL, as hex.
hex_at() {
  local file=$1 symbol=$2 count=$3 text_addr text_hex sym_addr
  text_addr=$(section_field "$file" .text 1)
  text_hex=$(llvm-readelf -x .text "$file" | section_hex)
  sym_addr=$(awk -v s="$symbol" '$8 == s { print $2; exit }' < <(llvm-readelf -s "$file"))
  [ -n "$sym_addr" ] || fail "no symbol $symbol in $file"
  local off=$(( (0x$sym_addr - 0x$text_addr) * 2 ))
  echo "${text_hex:$off:$((count * 2))}"
}

write_file tls.s <<'S'
  .text
  .globl _start, ___tls_get_addr
  .type ___tls_get_addr, @function
___tls_get_addr:
  ret
_start:
gd_short:
  leal x@tlsgd(%ebx), %eax
  call ___tls_get_addr@PLT
gd_nop:
  leal x@tlsgd(%ebx), %eax
  call ___tls_get_addr@PLT
  nop
gd_indirect:
  leal x@tlsgd(%ebx), %eax
  call *___tls_get_addr@GOT(%ebx)
gd_sib:
  leal x@tlsgd(,%ebx,1), %eax
  call ___tls_get_addr@PLT
ldm_short:
  leal x@tlsldm(%ebx), %eax
  call ___tls_get_addr@PLT
ldm_indirect:
  leal x@tlsldm(%ebx), %eax
  call *___tls_get_addr@GOT(%ebx)
ie_eax:
  movl x@indntpoff, %eax
ie_sub:
  subl x@gottpoff(%ebx), %ecx
gotie_mov:
  movl x@gotntpoff(%ebx), %edx
desc_le:
  leal x@tlsdesc(%ebx), %eax
desc_call:
  call *x@tlscall(%eax)
got_lea:
  movl hidden@GOT(%ebx), %eax
got_baseless:
  .byte 0x8b, 0x05
  .reloc ., R_386_GOT32X, hidden
  .long 0
got_push:
  pushl hidden@GOT(%ebx)
  ret

  .data
  .globl hidden
  .hidden hidden
hidden:
  .long 5

  .section .tbss,"awT",@nobits
  .globl x
x:
  .zero 16
S
compile_for $TRIPLE tls.o tls.s
run_capture link "$QUARN" -m elf_i386 -static -o tls tls.o
expect_eq "TLS link status" 0 "$link_status"
expect_eq "TLS link messages" "" "$link_err"

# x is at offset 0 of a 16-byte TLS block: tpoff -16, negated 16.
expect_eq "GD to LE, 11 bytes" "65a1000000002d10000000" "$(hex_at tls gd_short 11)"
expect_eq "GD to LE, 12 bytes after a nop" "65a10000000081e810000000" "$(hex_at tls gd_nop 12)"
expect_eq "GD to LE, indirect call" "65a10000000081e810000000" "$(hex_at tls gd_indirect 12)"
expect_eq "GD to LE, SIB form" "65a10000000081e810000000" "$(hex_at tls gd_sib 12)"
expect_eq "LDM to LE" "65a100000000908d742600" "$(hex_at tls ldm_short 11)"
expect_eq "LDM to LE, indirect call" "65a1000000008db600000000" "$(hex_at tls ldm_indirect 12)"
expect_eq "IE absolute load" "b8f0ffffff" "$(hex_at tls ie_eax 5)"
expect_eq "IE_32 subtraction" "81e910000000" "$(hex_at tls ie_sub 6)"
expect_eq "GOTIE load" "c7c2f0ffffff" "$(hex_at tls gotie_mov 6)"
expect_eq "descriptor to LE" "8d05f0ffffff" "$(hex_at tls desc_le 6)"
expect_eq "descriptor call to a no-op" "6690" "$(hex_at tls desc_call 2)"

got=$(llvm-readelf -s tls | awk '$8 == "_GLOBAL_OFFSET_TABLE_" { print $2 }')
hidden=$(llvm-readelf -s tls | awk '$8 == "hidden" { print $2 }')
le32() { printf '%02x%02x%02x%02x' $(( $1 & 255 )) $(( ($1 >> 8) & 255 )) $(( ($1 >> 16) & 255 )) $(( ($1 >> 24) & 255 )); }
expect_eq "GOT load made lea" "8d83$(le32 $((0x$hidden - 0x$got)))" "$(hex_at tls got_lea 6)"
expect_eq "baseless GOT load made lea" "8d05$(le32 $((0x$hidden)))" "$(hex_at tls got_baseless 6)"
expect_eq "GOT push keeps its GOT entry" "ffb3" "$(hex_at tls got_push 2)"

# A rewritten sequence must end with its call of ___tls_get_addr: a call of
# anything else is reported, not skipped.
write_file nocall.s <<'S'
  .text
  .globl _start, other
other:
_start:
  leal x@tlsgd(%ebx), %eax
  call other@PLT
  ret
  .section .tbss,"awT",@nobits
x:
  .zero 4
S
compile_for $TRIPLE nocall.o nocall.s
run_capture nocall "$QUARN" -m elf_i386 -static -o nocall nocall.o
expect_eq "GD without its call status" 1 "$nocall_status"
expect_contains "GD without its call" "missing expected TLS relocation" "$nocall_err"

# GD to IE: the symbol lives in a shared object.
write_file lib.s <<'S'
  .section .tbss,"awT",@nobits
  .globl y
  .type y, @object
  .size y, 4
y:
  .zero 4
S
write_file ie.s <<'S'
  .text
  .globl _start
_start:
gd_ie:
  leal y@tlsgd(%ebx), %eax
  call ___tls_get_addr@PLT
  nop
gd_ie_short:
  leal y@tlsgd(%ebx), %eax
  call ___tls_get_addr@PLT
  ret
S
compile_for $TRIPLE lib.o lib.s
compile_for $TRIPLE ie.o ie.s
run_capture lib "$QUARN" -m elf_i386 -shared -o lib.so lib.o
expect_eq "library link status" 0 "$lib_status"
run_capture ie "$QUARN" -m elf_i386 -o ie ie.o lib.so --dynamic-linker /lib/ld-linux.so.2
expect_eq "GD to IE link status" 1 "$ie_status"
expect_contains "the 11-byte form cannot become initial-exec" \
  "TLS relocation against invalid instruction" "$ie_err"
printf '  .text\n  .globl ___tls_get_addr\n___tls_get_addr:\n  ret\n' > tga.s
compile_for $TRIPLE tga.o tga.s
sed -i '/^gd_ie_short:/,$d' ie.s
printf '  ret\n' >> ie.s
compile_for $TRIPLE ie.o ie.s
run_capture ie "$QUARN" -m elf_i386 -o ie ie.o tga.o lib.so --dynamic-linker /lib/ld-linux.so.2
expect_eq "GD to IE link status" 0 "$ie_status"
expect_eq "GD to IE link messages" "" "$ie_err"
got=$(llvm-readelf -s ie | awk '$8 == "_GLOBAL_OFFSET_TABLE_" { print $2 }')
slot=$(llvm-readelf -r ie | awk '$3 == "R_386_TLS_TPOFF" { print $1 }')
[ -n "$slot" ] || fail "GD to IE made no R_386_TLS_TPOFF GOT entry: $(llvm-readelf -r ie)"
expect_eq "GD to IE" "65a1000000000383$(le32 $((0x$slot - 0x$got)))" "$(hex_at ie gd_ie 12)"

# PLT templates: an executable and a shared object with two imports.
write_file callee.s <<'S'
  .text
  .globl f1, f2
  .type f1, @function
  .type f2, @function
f1:
  ret
f2:
  ret
S
write_file caller.s <<'S'
  .text
  .globl _start
_start:
  call f1@PLT
  call f2@PLT
  ret
S
compile_for $TRIPLE callee.o callee.s
compile_for $TRIPLE caller.o caller.s
"$QUARN" -m elf_i386 -shared -o callee.so callee.o || fail "callee library"
run_capture exe "$QUARN" -m elf_i386 -o exe caller.o callee.so --dynamic-linker /lib/ld-linux.so.2
expect_eq "executable link status" 0 "$exe_status"
plt_addr=$(section_field exe .plt 1)
gotplt_addr=$(section_field exe .got.plt 1)
plt_hex=$(llvm-readelf -x .plt exe | section_hex)
gotplt_hex=$(llvm-readelf -x .got.plt exe | section_hex)
g=$((0x$gotplt_addr))
expect_eq "executable PLT" \
  "ff35$(le32 $((g + 4)))ff25$(le32 $((g + 8)))00000000ff25$(le32 $((g + 12)))6800000000e9e0ffffffff25$(le32 $((g + 16)))6808000000e9d0ffffff" \
  "$plt_hex"
p=$((0x$plt_addr))
expect_eq ".got.plt words 3 and 4" "$(le32 $((p + 22)))$(le32 $((p + 38)))" "${gotplt_hex:24:16}"
gotsym=$(llvm-readelf -s exe | awk '$8 == "_GLOBAL_OFFSET_TABLE_" { print $3 }')
expect_eq "_GLOBAL_OFFSET_TABLE_ size" 20 "$gotsym"

run_capture so "$QUARN" -m elf_i386 -shared -o caller.so caller.o callee.so
expect_eq "shared link status" 0 "$so_status"
plt_hex=$(llvm-readelf -x .plt caller.so | section_hex)
expect_eq "position-independent PLT" \
  "ffb304000000ffa30800000000000000ffa30c0000006800000000e9e0ffffffffa3100000006808000000e9d0ffffff" \
  "$plt_hex"

# 8- and 16-bit fields: values that fit either reading are stored, others
# are reported, not cut.
write_file narrow.s <<'S'
  .text
  .globl _start
_start:
  ret
  .data
fits:
  .byte small
  .byte negative
  .word small16
S
write_file values.s <<'S'
  .globl small, negative, small16, large
  small = 200
  negative = -100
  small16 = 0xfffe
  large = 0x12345
S
compile_for $TRIPLE narrow.o narrow.s
compile_for $TRIPLE values.o values.s
run_capture narrow "$QUARN" -m elf_i386 -o narrow narrow.o values.o
expect_eq "narrow fields that fit" 0 "$narrow_status"
data=$(llvm-readelf -x .data narrow | section_hex)
expect_eq "narrow field values" "c89cfeff" "$data"
printf '  .data\n  .byte large\n' > over8.s
printf '  .data\n  .word large\n' > over16.s
printf '  .data\n  .byte large - .\n' > overpc8.s
printf '  .data\n  .word large - .\n' > overpc16.s
for f in over8 over16 overpc8 overpc16; do
  compile_for $TRIPLE $f.o $f.s
  run_capture over "$QUARN" -m elf_i386 -o $f narrow.o values.o $f.o
  expect_eq "$f status" 1 "$over_status"
  expect_contains "$f message" "relocation overflow: reference to 'large'" "$over_err"
done
