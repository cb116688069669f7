# A relocatable output of more sections than the ELF header can count:
# the count and the section-name table's index go into the first section
# header, and symbols in sections numbered from 0xff00 on name them
# through the extended index table; each symbol still names its own
# section.
source "$QUARN_E2E_LIB"

PATH="$QUARN_BIN_DIR:$PATH"

count=66000
awk -v n=$count 'BEGIN {
  for (i = 0; i < n; ++i)
    printf "\t.section .text.f%d,\"ax\",%%progbits\n\t.globl f%d\nf%d:\tbx lr\n", i, i, i
}' > many.s
compile_arm many.o many.s

run_capture rel kestrin -r many.o -o out.o
expect_eq "-r status" "0" "$rel_status"
capture header llvm-readelf -h out.o
expect_contains "the count in the first header" "Number of section headers:         0 (" "$header"
expect_contains "the name table's index there too" "Section header string table index: 65535 (" "$header"
capture sections llvm-readelf -S out.o
capture syms llvm-readelf -s out.o
# Every function's symbol names the section of its own name.
index_of() {
  awk -v want=".text.$1" '{ for (i = 1; i <= NF; ++i) if ($i == want) { print $(i - 1); exit } }' \
    <<< "$sections" | tr -d '[]'
}
symbol_section() {
  awk -v want="$1" '$8 == want { print $7; exit }' <<< "$syms"
}
for f in f0 f40000 f$((count - 1)); do
  expect_eq "$f in its section" "$(index_of $f)" "$(symbol_section $f)"
done
expect_contains "the extended index table" ".symtab_shndx" "$sections"
