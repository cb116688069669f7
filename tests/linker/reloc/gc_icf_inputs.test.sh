# Collection and folding on hand-made objects: a relocation whose symbol
# index names nothing is the object's error, not a read past a table; two
# code sections whose keys have the same CRC but differ are not folded,
# while an equal one is; the decisions do not depend on the thread count.
source "$QUARN_E2E_LIB"

write_object() {
  "$QUARN_BIN_DIR/elf-object-writer" "$1.txt" "$1.o" || fail "cannot write $1.o"
}

# --- A relocation naming symbol index 99 in an object with five symbols ------
cat > bad.txt <<'DESC'
elf 32 little 40
section .text progbits ax 4
data .text 1e ff 2f e1 00 00 00 00
section .text.other progbits ax 4
data .text.other 1e ff 2f e1
symbol other global func .text.other 0 4
symbol _start global func .text 0 4
rel .text 4 =99 2
DESC
write_object bad
for opts in --gc-sections --icf=all "--gc-sections --icf=all" "--gc-sections --threads"; do
  run_capture link "$QUARN" -o bad $opts bad.o
  expect_eq "bad index with $opts: status" 1 "$link_status"
  expect_contains "bad index with $opts: the object is named" \
    "bad.o: relocation 0 of section 1 refers to symbol index 99" "$link_err"
done

# --- Equal CRCs, different bytes -------------------------------------------
# .text.fb is .text.fa with the bytes 01 04 c1 1d b7 (the CRC polynomial
# with its top bit) added by exclusive or at offset 8. The CRC is linear, so
# both give the same CRC from any starting value, and so do their keys;
# .text.fc equals .text.fa.
cat > crc.txt <<'DESC'
elf 32 little 40
section .text progbits ax 4
data .text 1e ff 2f e1
section .text.fa progbits ax 4
data .text.fa 00 00 a0 e3 1e ff 2f e1 01 02 03 04 05 06 07 08
section .text.fb progbits ax 4
data .text.fb 00 00 a0 e3 1e ff 2f e1 00 06 c2 19 b2 06 07 08
section .text.fc progbits ax 4
data .text.fc 00 00 a0 e3 1e ff 2f e1 01 02 03 04 05 06 07 08
symbol _start global func .text 0 4
symbol fa global func .text.fa 0 16
symbol fb global func .text.fb 0 16
symbol fc global func .text.fc 0 16
DESC
write_object crc
n=0
for threads in --no-threads --threads "--threads --thread-count=3"; do
  n=$((n + 1))
  run_capture link "$QUARN" -o crc$n --icf=all --print-icf-sections $threads crc.o
  expect_eq "collision link with $threads: $link_err" 0 "$link_status"
  expect_contains "equal code folds ($threads)" \
    "ICF folding section '.text.fc' in file 'crc.o' into '.text.fa' in file 'crc.o'" "$link_err"
  expect_not_contains "an equal CRC alone does not fold ($threads)" "'.text.fb'" "$link_err"
  cmp -s crc1 crc$n || fail "folding with $threads gives another output"
done
