# The TILE-Gx target itself: the emulation and format names select the
# flavours without any object; an input selects its own; e_flags stay 0;
# __tls_get_addr is not reported undefined; __feedback_section_end ends a
# .feedback section; a static executable defines __rela_iplt_start and
# __rela_iplt_end, around the IRELATIVE relocations of an IFUNC entry that
# follows the ordinary PLT entries.
source "$QUARN_SOURCE_DIR/tests/linker/targets/tilegx/tilegx-common.sh"

write_file empty.ld <<'LD'
SECTIONS { .text : { *(.text) } }
LD
for pick in "-m elf32tilegx_be:ELF32:big" "-m elf32tilegx:ELF32:little" \
            "-m elf64tilegx_be:ELF64:big" "-m elf64tilegx:ELF64:little" \
            "--oformat elf32-tilegx-be:ELF32:big" "--oformat elf64-tilegx-le:ELF64:little"; do
  IFS=: read -r option class order <<< "$pick"
  link_ok $option -o picked empty.ld
  capture header llvm-readelf -h picked
  expect_contains "$option class" "$class" "$header"
  expect_contains "$option byte order" "$order endian" "$header"
  expect_contains "$option machine" "TILE-Gx" "$header"
done

# The text segment starts at 0x10000 with 64 KiB pages.
obj 32:big start.o 0x7 <<'DESC'
section .text progbits ax 8
zero .text 8
section .data progbits aw 8
zero .data 8
symbol _start global func .text 0 8
symbol __tls_get_addr global notype undef 0
rela .data 0 __tls_get_addr 2 0
DESC
link_ok -o start start.o
capture phdrs llvm-readelf -h -l --wide start
expect_contains "e_flags" "Flags:                             0x0" "$phdrs"
expect_contains "ELF32 big-endian" "ELF32" "$phdrs"
expect_contains "text segment" "LOAD           0x000000 0x00010000" "$phdrs"
expect_contains "page size" "0x10000" "$(awk '$1 == "LOAD" { print $NF }' <<< "$phdrs")"
[ -z "$link_err" ] || fail "__tls_get_addr reported: $link_err"

# .feedback.
obj 64:little fb.o <<'DESC'
section .text progbits ax 8
zero .text 8
section .feedback progbits a 8
zero .feedback 24
symbol _start global func .text 0 8
DESC
link_ok -o fb fb.o
fbend=$(( 16#$(section_address fb .feedback) + 0x18 ))
expect_eq "__feedback_section_end" "$(hex "$fbend")" "$(symbol_value fb __feedback_section_end)"
capture syms llvm-readelf -s --wide fb
expect_contains "hidden" "HIDDEN" "$(grep __feedback_section_end <<< "$syms")"
link_ok -o nofb start.o
capture syms llvm-readelf -s --wide nofb
expect_not_contains "no .feedback, no symbol" "__feedback_section_end" "$syms"

# A static executable calling an IFUNC through its PLT entry.
obj 64:little ifunc.o <<'DESC'
section .text progbits ax 8
zero .text 24
section .data progbits aw 8
zero .data 16
symbol _start global func .text 0 8
symbol resolver global ifunc .text 8 8
symbol __rela_iplt_start global notype undef 0
symbol __rela_iplt_end global notype undef 0
rela .text 16 resolver 22 0
rela .data 0 __rela_iplt_start 1 0
rela .data 8 __rela_iplt_end 1 0
DESC
link_ok -static -o ifunc ifunc.o
capture relocs llvm-readelf -r -S --wide ifunc
grep -q "0000000000000000005a" <<< "$(tr -d ' ' <<< "$relocs")" \
  || grep -q "000000000000005a" <<< "$relocs" || fail "IRELATIVE relocation expected: $relocs"
expect_eq "one header and one IFUNC entry" 50 "$(section_size ifunc .plt)"
rela_plt=$((16#$(section_address ifunc .rela.plt)))
expect_eq "__rela_iplt_start" "$(hex "$rela_plt")" "$(symbol_value ifunc __rela_iplt_start)"
expect_eq "__rela_iplt_end" "$(hex "rela_plt + 24")" "$(symbol_value ifunc __rela_iplt_end)"
text=$((16#$(section_address ifunc .text)))
plt=$((16#$(section_address ifunc .plt)))
expect_eq "the call goes to the IFUNC entry" "$(hex "(plt + 40 - (text + 16)) >> 3")" \
  "$(bytes field ifunc "$(hex "text + 16")" 31 27)"
expect_eq "IFUNC PLT bytes" "ok 1" "$(bytes plt ifunc)"

# Without IFUNC entries both symbols mark the start of the writable segment.
obj 64:little noifunc.o <<'DESC'
section .text progbits ax 8
zero .text 8
section .data progbits aw 8
zero .data 16
symbol _start global func .text 0 8
symbol __rela_iplt_start global notype undef 0
symbol __rela_iplt_end global notype undef 0
rela .data 0 __rela_iplt_start 1 0
rela .data 8 __rela_iplt_end 1 0
DESC
link_ok -static -o noifunc noifunc.o
capture phdrs llvm-readelf -l --wide noifunc
rw=$(awk '$1 == "LOAD" && $7 ~ /W/ { print $3; exit }' <<< "$phdrs")
expect_eq "__rela_iplt_start at the writable segment" "$(hex "$rw")" "$(symbol_value noifunc __rela_iplt_start)"
expect_eq "__rela_iplt_end at the writable segment" "$(hex "$rw")" "$(symbol_value noifunc __rela_iplt_end)"

# -r keeps the relocations, types and addends as they were.
link_ok -r -o partial.o ifunc.o
capture relocs llvm-readelf -r --wide partial.o
grep -q "^0000000000000010  0000000.00000016 .* resolver + 0" <<< "$relocs" \
  || fail "-r keeps the jump relocation: $relocs"
[ "$(grep -c "00000001 .* __rela_iplt_" <<< "$relocs")" = 2 ] || fail "-r keeps the data relocations: $relocs"
