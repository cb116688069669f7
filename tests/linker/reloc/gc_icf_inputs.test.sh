# Collection and folding on hand-made objects: a relocation whose symbol
# index names nothing is the object's error, not a read past a table (in
# code the collector drops, only folding sees it); a graph of references
# reached only through relocations, with a cycle and a __start_ set, keeps
# what it reaches on any thread count; two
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

# The same damage in code nothing reaches: collection alone never applies
# those relocations and drops the section, while folding, which compares
# every section's relocations, still reports it.
cat > bad_dead.txt <<'DESC'
elf 32 little 40
section .text progbits ax 4
data .text 1e ff 2f e1
section .text.dead progbits ax 4
data .text.dead 1e ff 2f e1 00 00 00 00
symbol _start global func .text 0 4
symbol dead global func .text.dead 0 8
rel .text.dead 4 =99 2
DESC
write_object bad_dead
for opts in --gc-sections "--gc-sections --threads"; do
  run_capture link "$QUARN" -o bad_dead --print-gc-sections $opts bad_dead.o
  expect_eq "unreached bad index with $opts: $link_err" 0 "$link_status"
  expect_contains "unreached bad index with $opts: the section goes" \
    "removing unused section from '.text.dead' in file 'bad_dead.o'" "$link_err"
done
for opts in --icf=all "--gc-sections --icf=all"; do
  run_capture link "$QUARN" -o bad_dead $opts bad_dead.o
  expect_eq "unreached bad index with $opts: status" 1 "$link_status"
  expect_contains "unreached bad index with $opts: the object is named" \
    "bad_dead.o: relocation 0 of section 2 refers to symbol index 99" "$link_err"
done

# --- A graph reached only through relocations -------------------------------
# _start reaches f1 in another object, f1 reaches f2 through its section
# symbol, f2 reaches f3 back in the first object, and f3 closes the cycle
# and names __start_my_set, which keeps every my_set section. The code only
# unreached code refers to goes, however it chains on; so does a set
# section nothing names. graph_a's relocation sections come in the order of
# the sections they apply to, graph_b's do not: the closure finds them
# either way.

# An ARM object's header, then a code section of three words for each NAME.
code_object() {
  echo "elf 32 little 40"
  local name
  for name in "$@"; do
    echo "section $name progbits ax 4"
    echo "data $name 1e ff 2f e1 00 00 00 00 00 00 00 00"
  done
}
cat > graph_a.txt <<DESC
$(code_object .text .text.f3 .text.unused)
symbol _start global func .text 0 4
symbol f3 global func .text.f3 0 4
symbol unused global func .text.unused 0 4
symbol f1 global notype undef 0
symbol g global notype undef 0
symbol __start_my_set global notype undef 0
rel .text 4 f1 2
rel .text.f3 4 f1 2
rel .text.f3 8 __start_my_set 2
rel .text.unused 4 g 2
DESC
cat > graph_b.txt <<DESC
$(code_object .text.f1 .text.f2 .text.g)
symbol sec_f2 local section .text.f2 0
symbol f1 global func .text.f1 0 4
symbol g global func .text.g 0 4
symbol f3 global notype undef 0
symbol h global notype undef 0
rel .text.g 4 h 2
rel .text.f2 4 f3 2
rel .text.f1 4 sec_f2 2
DESC
cat > graph_c.txt <<DESC
$(code_object .text.h)
section my_set progbits a 4
data my_set 01 00 00 00
section other_set progbits a 4
data other_set 02 00 00 00
symbol h global func .text.h 0 4
DESC
for f in graph_a graph_b graph_c; do write_object $f; done
n=0
for threads in --no-threads --threads "--threads --thread-count=3"; do
  n=$((n + 1))
  run_capture link "$QUARN" -static -o graph$n --gc-sections --print-gc-sections $threads \
    graph_a.o graph_b.o graph_c.o
  expect_eq "graph with $threads: $link_err" 0 "$link_status"
  removed=$(sed -n "s/.*removing unused section from '\([^']*\)' in file '\([^']*\)'/\2:\1/p" \
    <<< "$link_err" | sort | tr '\n' ' ')
  expect_eq "graph with $threads: removed" \
    "graph_a.o:.text.unused graph_b.o:.text.g graph_c.o:.text.h graph_c.o:other_set " "$removed"
  [ $n = 1 ] && first_err=$link_err
  expect_eq "graph with $threads: the same list" "$first_err" "$link_err"
  cmp -s graph1 graph$n || fail "graph with $threads gives another output"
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
