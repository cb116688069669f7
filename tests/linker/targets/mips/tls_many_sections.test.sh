# A general-dynamic reference to a local thread-local word of an object of
# more than 65280 sections, whose symbol's section is in .symtab_shndx: the
# shared library gets its module relocation and no complaint about the
# symbol's section index.
source "$QUARN_E2E_LIB"

{
  for ((i = 0; i < 65300; ++i)); do printf '.section .d%d,"aw"\n.word %d\n' $i $i; done
  cat <<'ASM'
.section .tdata,"awT",@progbits
.p2align 2
.word 7
.type tl,@object
tl: .word 42
.text
.globl f
.type f,@function
f:
  addiu $4, $28, %tlsgd(tl)
  jr $31
  nop
ASM
} > many.s
compile_for mipsel-linux-gnu many.o many.s -fPIC

capture syms llvm-readelf -s many.o
tl_line=$(grep ' tl$' <<< "$syms") || fail "many.o lacks tl: $syms"
read -r _ _ _ _ _ _ tl_shndx _ <<< "$tl_line"
[ "$tl_shndx" -ge 65280 ] || fail "tl is not past 0xfeff: $tl_line"

run_capture link "$QUARN" -shared -o libmany.so many.o
expect_eq "link status ($link_err)" 0 "$link_status"
expect_eq "link messages" "" "$link_err"
capture relocs llvm-readelf -r libmany.so
expect_contains "module relocation of tl" "R_MIPS_TLS_DTPMOD32" "$relocs"
