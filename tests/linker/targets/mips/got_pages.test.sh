# GOT page entries reserved for the GOT16/LO16 pairs of a local symbol: the
# addends of one symbol gather in ranges, each needing one page entry per
# 64 KiB it spans plus one, and ranges that come within 64 KiB of each other
# merge. DT_MIPS_LOCAL_GOTNO counts the two reserved words and the pages;
# the words themselves hold the pages the relocations asked for.
source "$QUARN_E2E_LIB"

# case ADDENDS... EXPECTED_PAGES
check_pages() {
  local name=$1 expected=$2
  shift 2
  {
    echo "  .abicalls"
    echo "  .text"
    echo "  .globl f"
    echo "  .ent f"
    echo "f:"
    local a
    for a in "$@"; do
      echo "  lw \$2, %got(buf+$a)(\$gp)"
      echo "  addiu \$2, \$2, %lo(buf+$a)"
    done
    echo "  jr \$ra"
    echo "  .end f"
    echo "  .data"
    echo "buf: .space 0x30000"
  } > "$name.s"
  compile_for mipsel-linux-gnu "$name.o" "$name.s"
  run_capture link "$QUARN" -shared -o "lib$name.so" "$name.o"
  expect_eq "$name: link status ($link_err)" 0 "$link_status"
  capture tags llvm-readelf -d "lib$name.so"
  expect_eq "$name: DT_MIPS_LOCAL_GOTNO" "$((expected + 2))" \
    "$(awk '/MIPS_LOCAL_GOTNO/ { print $3 }' <<< "$tags")"
}

check_pages one 1 0x10
check_pages widened 2 0x10 0x20
check_pages inside 2 0x10 0x20 0x18
check_pages apart 2 0 0x18000
check_pages merged 3 0 0x18000 0x9000
check_pages between 3 0 0x20000 0x10000

# The page words hold the pages of buf+0 and buf+0x18000.
capture syms llvm-readelf -s libapart.so
buf=$(awk '$NF == "buf" { print $2 }' <<< "$syms")
[ -n "$buf" ] || fail "no buf in libapart.so"
capture got llvm-readelf -A libapart.so
for a in 0 0x18000; do
  page=$(printf '%08x' $(((0x$buf + a + 0x8000) & ~0xffff)))
  expect_contains "page of buf+$a" " $page" "$(sed -n '/Local entries/,/Global entries/p' <<< "$got")"
done

# A GOT16/LO16 pair against a local microMIPS function: the value is odd
# and its page entry is used; no GOT word of its own exists to rewrite, and
# the dynamic loader's word 0 stays 0.
write_file micro.s <<'ASM'
  .abicalls
  .text
  .space 0x18000
  .set micromips
  .ent lf
lf:
  jrc $ra
  .end lf
  .set nomicromips
  .align 2
  .globl f
  .ent f
f:
  lw $2, %got(lf)($gp)
  addiu $2, $2, %lo(lf)
  jr $ra
  .end f
ASM
compile_for mipsel-linux-gnu micro.o micro.s
run_capture link "$QUARN" -shared -o libmicro.so micro.o
expect_eq "microMIPS local: link status ($link_err)" 0 "$link_status"
capture got llvm-readelf -A libmicro.so
expect_contains "word 0 untouched" "-32752(gp) 00000000 Lazy resolver" "$got"
expect_contains "page of the odd value" "-32744(gp) 00020000" "$got"
capture text llvm-objdump -s -j .text libmicro.so
expect_contains "low part of lf + 1" "1880828f 01824224" "$(grep ' 18200 ' <<< "$text")"
