# 31-bit S/390 links of objects made by the test-only writer (no compiler
# here makes them): a shared library with static TLS, and a
# position-dependent executable and a PIE calling into it through the PLT.
# The PLT code, its GOT words, the dynamic relocations and the dynamic
# tags are checked byte by byte.
source "$QUARN_E2E_LIB"
source "$(dirname "${BASH_SOURCE[0]}")/fixtures.sh"

dyn_value() {
  local dump
  dump=$(llvm-readelf -d "$1")
  awk -v t="($2)" '$2 == t { print $3 }' <<< "$dump"
}
hex8() { printf '%08x' "$1"; }

write_file lib32.txt <<'DESC'
elf 32 big 22
section .text progbits ax 4
data .text 07fe 0700
section .data progbits aw 4
data .data 00000007 00000000
section .tdata progbits awT 4
data .tdata 0000002a
symbol ext_func global func .text 0 2
symbol ext_data global object .data 0 4
symbol lib_tls global tls .tdata 0 4
# A local-exec offset in a shared object: the loader supplies it.
rela .data 4 lib_tls 50 0
DESC
write_file main32.txt <<'DESC'
elf 32 big 22
section .text progbits ax 4
data .text c0e500000000 07fe
section .data progbits aw 4
data .data 00000000
section .rodata progbits a 4
data .rodata 00000000
symbol _start global func .text 0 8
symbol ext_func global notype undef 0
symbol ext_data global notype undef 0
rela .text 2 ext_func 20 2
rela .data 0 ext_data 4 0
rela .rodata 0 ext_data 4 0
DESC
"$WRITER" lib32.txt lib32.o || fail "writer refused lib32.txt"
"$WRITER" main32.txt main32.o || fail "writer refused main32.txt"

run_capture link "$QUARN" -shared -o lib32.so lib32.o
expect_eq "shared link: $link_err" 0 "$link_status"
capture lib_relocs llvm-readelf -r lib32.so
expect_contains "TPOFF for the local-exec word" "R_390_TLS_TPOFF        00000000   lib_tls + 0" "$lib_relocs"
capture lib_dynamic llvm-readelf -d lib32.so
expect_contains "static TLS flag" "STATIC_TLS" "$lib_dynamic"
expect_eq "4-byte .hash entries" 04 "$(section_field lib32.so .hash 5)"

run_capture link "$QUARN" -o main32 --dynamic-linker /lib/ld.so.1 main32.o lib32.so
expect_eq "executable link: $link_err" 0 "$link_status"
plt=$((16#$(section_field main32 .plt 2)))
got=$((16#$(section_field main32 .got 2)))
dynamic=$((16#$(section_field main32 .dynamic 2)))
expect_eq ".plt size" 000040 "$(section_field main32 .plt 4)"
expect_eq "position-dependent PLT" \
  "5010f01c0d1058101012d203f018100458101008""07f10000$(hex8 $got)00000000""0d10581010165810100007f10d105810100ea7f4ffe70000$(hex8 $((got + 12)))00000000" \
  "$(section_hex main32 .plt)"
expect_eq "GOT: .dynamic, two words, the entry's second half" \
  "$(hex8 $dynamic)0000000000000000$(hex8 $((plt + 32 + 12)))" "$(section_hex main32 .got)"
capture relocs llvm-readelf -r main32
expect_contains "the PLT word's relocation" "$(hex8 $((got + 12)))  0000010b R_390_JMP_SLOT" "$relocs"
expect_contains "copy of data read from read-only code" "R_390_COPY" "$relocs"
# The 31-bit loader takes .rela.plt inside DT_RELA/DT_RELASZ.
rela_size=$((16#$(section_field main32 .rela.dyn 4) + 16#$(section_field main32 .rela.plt 4)))
expect_eq "DT_RELASZ covers .rela.plt" "$rela_size" "$(dyn_value main32 RELASZ)"
expect_eq "DT_PLTGOT is _GLOBAL_OFFSET_TABLE_" "0x$(printf '%x' $got)" "$(dyn_value main32 PLTGOT)"
# brasl reaches the PLT entry.
text=$(section_hex main32 .text)
text_addr=$((16#$(section_field main32 .text 2)))
expect_eq "call through the PLT" "c0e5$(hex8 $((((plt + 32 - text_addr) / 2) & 0xffffffff)))" "${text:0:12}"

run_capture link "$QUARN" -pie -o pie32 --dynamic-linker /lib/ld.so.1 main32.o lib32.so
expect_eq "PIE link: $link_err" 0 "$link_status"
expect_eq "PIC PLT" \
  "5010f01c5810c0045010f0185810c008""07f1$(printf '0%.0s' $(seq 28))""5810c00c07f1000000000000""0d105810100ea7f4ffe70000""0000000000000000" \
  "$(section_hex pie32 .plt)"
capture pie_relocs llvm-readelf -r pie32
expect_contains "absolute word in a PIE: dynamic R_390_32" "R_390_32               00000000   ext_data + 0" "$pie_relocs"
expect_not_contains "no copy relocation in a PIE for absolute words" "R_390_COPY" "$pie_relocs"
