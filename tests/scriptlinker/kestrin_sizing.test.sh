# kestrin sizing sections again after the first pass: padding put in
# before an aligned input section on the first pass stands before it on
# the next, and the walk must neither skip the statement after the
# section nor run off the end of the list (a crash once, or sections left
# unsized: "final link failed").
source "$QUARN_E2E_LIB"

PATH="$QUARN_BIN_DIR:$PATH"

write_file a.s <<'ASM'
        .data
        .byte 1
ASM
write_file b.s <<'ASM'
        .data
        .balign 4
        .word 2
ASM
write_file c.s <<'ASM'
        .data
        .byte 3
ASM
for f in a b c; do compile_arm $f.o $f.s; done

# The aligned section last in its output section, and followed by another.
for set in "a.o b.o" "a.o b.o c.o"; do
  out=$(echo $set | tr -d ' .o').o
  run_capture rel kestrin -r $set -o "$out"
  expect_eq "-r $set" "0" "$rel_status"
  expect_eq "-r $set messages" "" "$rel_err"
done
capture data llvm-objdump -s -j .data abc.o
expect_contains "each section at its place" "0000 01000000 02000000 03" "$data"
capture data llvm-objdump -s -j .data ab.o
expect_contains "the padding and the aligned word" "0000 01000000 02000000" "$data"
