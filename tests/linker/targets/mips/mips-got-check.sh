# check_mips_got WHAT FILE: the primary GOT that llvm-readelf -A shows agrees
# with the dynamic tags: DT_MIPS_LOCAL_GOTNO counts the reserved and local
# words, and the global words are the dynamic symbols from DT_MIPS_GOTSYM to
# the last, in order.
check_mips_got() {
  local what=$1 file=$2 tags got dynsyms
  capture tags llvm-readelf -d "$file"
  capture got llvm-readelf -A "$file"
  capture dynsyms llvm-readelf --dyn-syms "$file"
  local local_gotno gotsym symtabno
  local_gotno=$(awk '/MIPS_LOCAL_GOTNO/ { print $3 }' <<< "$tags")
  gotsym=$(awk '/MIPS_GOTSYM/ { print $3 }' <<< "$tags")
  symtabno=$(awk '/MIPS_SYMTABNO/ { print $3 }' <<< "$tags")
  [ -n "$local_gotno" ] && [ -n "$gotsym" ] && [ -n "$symtabno" ] \
    || fail "$what: MIPS dynamic tags missing"
  local primary locals globals
  primary=$(sed -n '/^Primary GOT:/,/^PLT GOT:/p' <<< "$got")
  locals=$(awk '/Local entries:/ { on = 1; next } /Global entries:|^$/ { if (on && seen) on = 0 }
                on && /\(gp\)/ { n++; seen = 1 } END { print n + 0 }' <<< "$primary")
  expect_eq "$what: DT_MIPS_LOCAL_GOTNO" "$((locals + 2))" "$local_gotno"
  # Global GOT entries, by name, against the dynamic symbols in order.
  globals=$(awk '/Global entries:/ { on = 1; next } on && /\(gp\)/ { print $NF }' <<< "$primary")
  local expected
  expected=$(awk -v first=$((gotsym)) '$1 ~ /^[0-9]+:$/ { i = $1 + 0; if (i >= first) print $NF }' \
               <<< "$dynsyms" | sed 's/@.*//')
  expect_eq "$what: global GOT entries follow the dynamic symbols" "$expected" "$globals"
  expect_eq "$what: symbols after DT_MIPS_GOTSYM" "$((symtabno - gotsym))" \
    "$(grep -c . <<< "$globals" || true)"
}
