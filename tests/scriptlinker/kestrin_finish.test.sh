# The end of a kestrin run: after an error no output is left and the
# status is 1 (--noinhibit-exec keeps the output with status 0); the
# --force-exe-suffix copy, which fails the link when it comes out short;
# and the --stats time.
source "$QUARN_E2E_LIB"

PATH="$QUARN_BIN_DIR:$PATH"

cat > main.s <<'SRC'
  .text
  .globl start
start:
  .word helper
SRC
cat > helper.s <<'SRC'
  .text
  .globl helper
helper:
  .word 0
SRC
compile_arm main.o main.s
compile_arm helper.o helper.s

run_capture undef kestrin main.o -o undef -e start
expect_clean_failure "undefined reference" undef "undefined reference to \`helper'" undef
run_capture kept kestrin main.o -o kept -e start --noinhibit-exec
expect_eq "--noinhibit-exec status" 0 "$kept_status"
expect_contains "still reported" "undefined reference to \`helper'" "$kept_err"
[ -f kept ] || fail "--noinhibit-exec left no output"

run_capture exe kestrin main.o helper.o -o prog -e start --force-exe-suffix
expect_eq "exe copy status" 0 "$exe_status"
cmp -s prog prog.exe || fail "prog.exe is no copy of prog"
for name in prog.EXE lib.dll; do
  run_capture named kestrin main.o helper.o -o $name -e start --force-exe-suffix
  expect_eq "$name status" 0 "$named_status"
  [ ! -e $name.exe ] || fail "$name was copied"
done
run_capture rel kestrin -r main.o helper.o -o both --force-exe-suffix
[ ! -e both.exe ] || fail "a relocatable output was copied"

# A copy that cannot be written whole: reported, removed, and the link
# fails.
if [ -w /dev/full ]; then
  ln -s /dev/full full.exe
  run_capture full kestrin main.o helper.o -o full -e start --force-exe-suffix
  expect_clean_failure "short copy" full "error writing file \`full.exe'" full
  [ ! -e full.exe ] && [ ! -L full.exe ] || fail "the partial copy was left behind"
fi

run_capture stats kestrin main.o helper.o -o timed -e start --stats
expect_eq "stats status" 0 "$stats_status"
[[ $stats_err =~ ^kestrin:\ total\ time\ in\ link:\ [0-9]+\.[0-9]{6}$ ]] || fail "stats: [$stats_err]"
