# What the S/390 target adds to a link of writer-made objects: code fill of
# 0x07 bytes (with a warning for an odd length), __rela_iplt_start and
# __rela_iplt_end of a static program without IFUNCs at the start of its
# writable segment, no report for an undefined __tls_get_offset, a
# read-only GOT under -z now, and a GOT for code that only takes its
# address.
source "$QUARN_E2E_LIB"
source "$(dirname "${BASH_SOURCE[0]}")/fixtures.sh"


write_file a.txt <<'DESC'
elf 64 big 22
section .text progbits ax 1
data .text 07
section .data progbits aw 8
data .data 0000000000000000 0000000000000000
symbol _start global func .text 0 1
symbol __rela_iplt_start global notype undef 0
symbol __rela_iplt_end global notype undef 0
symbol __tls_get_offset global func undef 0
rela .data 0 __rela_iplt_start 22 0
rela .data 8 __rela_iplt_end 22 0
DESC
write_file b.txt <<'DESC'
elf 64 big 22
section .text progbits ax 8
data .text 07fe
symbol f global func .text 0 2
DESC
"$WRITER" a.txt a.o || fail "writer refused a.txt"
"$WRITER" b.txt b.o || fail "writer refused b.txt"
run_capture link "$QUARN" -o static a.o b.o
expect_eq "static link: $link_err" 0 "$link_status"
expect_contains "odd fill warned" "warning: S/390 code fill of odd length requested" "$link_err"
expect_not_contains "__tls_get_offset not reported" "__tls_get_offset" "$link_err"
expect_eq "seven fill bytes between the sections" "0707070707070707""07fe" \
  "$(section_hex static .text)"
capture syms llvm-readelf -s static
start=$(awk '$8 == "__rela_iplt_start" { print $2 }' <<< "$syms")
end=$(awk '$8 == "__rela_iplt_end" { print $2 }' <<< "$syms")
capture phdrs llvm-readelf -l --wide static
writable=$(awk '$1 == "LOAD" && $7 ~ /W/ { print substr($3, 3); exit }' <<< "$phdrs")
expect_eq "__rela_iplt_start at the writable segment" "$writable" "$start"
expect_eq "empty range" "$start" "$end"
expect_eq "the words hold them" "$start$end" "$(section_hex static .data)"

# A GOT entry of a PIE: read-only after relocation only under -z now.
write_file g.txt <<'DESC'
elf 64 big 22
section .text progbits ax 4
data .text c41800000000 07fe
section .data progbits aw 8
data .data 0000000000000007
symbol _start global func .text 0 8
symbol v global object .data 0 8
rela .text 2 v 26 2
DESC
"$WRITER" g.txt g.o || fail "writer refused g.txt"
for mode in now lazy; do
  run_capture link "$QUARN" -pie -z $mode -o g-$mode g.o
  expect_eq "-z $mode link: $link_err" 0 "$link_status"
done
# The sections of the GNU_RELRO segment.
relro_sections() {
  local dump
  dump=$(llvm-readelf -l --wide "$1")
  awk '/^Program Headers/ { ph = 1; next }
       ph && $1 ~ /^[A-Z_]+$/ { if ($1 == "GNU_RELRO") want = sprintf("%02d", n); n++ }
       /Section to Segment/ { ph = 0; map = 1; next }
       map && want != "" && $1 == want { $1 = ""; print }' <<< "$dump"
}
expect_contains "-z now: .got in the relro segment" ".got" "$(relro_sections g-now)"
expect_eq "-z lazy: .got writable" " .dynamic" "$(relro_sections g-lazy)"
capture relocs llvm-readelf -r g-now
expect_contains "the GOT entry of a PIE is relative" "R_390_RELATIVE" "$relocs"

# Code that only loads the GOT's address (larl %r12,_GLOBAL_OFFSET_TABLE_)
# gets a GOT of its three reserved words.
write_file gotbase.txt <<'DESC'
elf 64 big 22
section .text progbits ax 4
data .text c0c000000000 07fe
symbol _start global func .text 0 8
symbol _GLOBAL_OFFSET_TABLE_ global notype undef 0
rela .text 2 _GLOBAL_OFFSET_TABLE_ 19 2
DESC
make_object gotbase
run_capture link "$QUARN" -o gotbase gotbase.o
expect_eq "GOT base link: $link_err" 0 "$link_status"
got=$((16#$(section_field gotbase .got 2)))
text=$((16#$(section_field gotbase .text 2)))
expect_eq "reserved words only" 000018 "$(section_field gotbase .got 4)"
expect_eq "larl reaches the GOT" "c0c0$(printf '%08x' $(((got - text) / 2)))07fe" \
  "$(section_hex gotbase .text)"
