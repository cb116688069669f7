# The link's inputs are never harmed: -o naming a file the link reads is an
# error before anything is written or removed, whatever spelling reaches
# it, and a failed link removes only an output it created itself. A write
# past the file-size limit is one error, and leaves no output behind.
source "$QUARN_E2E_LIB"

write_file start.s <<'ASM'
        .syntax unified
        .arm
        .text
        .global _start
_start:
        mov     r0, #7
        mov     r7, #1
        svc     #0
ASM
compile_arm start.o start.s
write_file lib.c <<'C'
int f(void) { return 1; }
C
compile_arm lib.o lib.c -fPIC
write_file calls.c <<'C'
int missing(void);
int g(void) { return missing(); }
C
compile_arm calls.o calls.c
llvm-ar rc lib.a lib.o || fail "llvm-ar failed"
echo 'SECTIONS { .text : { *(.text) } }' > layout.ld
echo 'INCLUDE layout.ld' > top.ld
echo 'INPUT(start.o)' > named.ld
printf 'V1 { global: f; local: *; };\n' > v.map
printf '{ f; };\n' > dl.txt
mkdir sub
ln lib.o hard.o

# A copy of every file an input may be, to compare against afterwards.
mkdir pristine
cp start.o lib.o calls.o lib.a layout.ld top.ld named.ld v.map dl.txt pristine/

# what | arguments, the last being -o's file | the input as the message names it
cases=(
  "object, link that would succeed|start.o -o start.o|start.o"
  "object, link that would fail|start.o calls.o -o calls.o|calls.o"
  "archive|start.o lib.a -o lib.a|lib.a"
  "-T script|-T layout.ld start.o -o layout.ld|layout.ld"
  "INCLUDEd script|-T top.ld start.o -o layout.ld|layout.ld"
  "script among the inputs|named.ld -o named.ld|named.ld"
  "object named by a script|named.ld -o start.o|./start.o"
  "version script|-shared --version-script v.map lib.o -o v.map|v.map"
  "dynamic list|-shared --dynamic-list dl.txt lib.o -o dl.txt|dl.txt"
  "another spelling|./start.o -o sub/../start.o|./start.o"
  "a hard link|-shared hard.o -o lib.o|hard.o"
  "threaded link|--threads lib.o start.o -o start.o|start.o"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r what args input <<< "$entry"
  # shellcheck disable=SC2086
  run_bounded r "$QUARN" $args
  expect_eq "$what: status" 1 "$r_status"
  expect_contains "$what: message" "is also an input file ($input)" "$r_err"
  for f in pristine/*; do
    cmp -s "$f" "${f#pristine/}" || fail "$what: ${f#pristine/} changed"
  done
done

# Through the compiler driver the link is refused the same way (the driver
# then removes its -o file of its own accord, so the copy is put back).
run_capture r clang --target=$ARM_TRIPLE -nostdlib -static -fuse-ld=lld --ld-path="$QUARN" \
  start.o -o start.o
[ "$r_status" -ne 0 ] || fail "clang linking start.o into itself succeeded"
expect_contains "through clang" "is also an input file (start.o)" "$r_err"
cp pristine/start.o start.o

# -o naming a file that does not exist yet but is named as an input.
run_bounded r "$QUARN" start.o new.o -o new.o
expect_clean_failure "not yet existing input" r "output file new.o is also an input file (new.o)" new.o

# An output left by an earlier link survives a link that fails before it
# opens the output, and is replaced and then removed by one that fails
# after.
cp lib.o bad-machine.o
printf '\x77\x77' | dd of=bad-machine.o bs=1 seek=18 conv=notrunc status=none
echo "earlier output" > old-out
run_bounded r "$QUARN" start.o bad-machine.o -o old-out
expect_eq "early failure status" 1 "$r_status"
expect_contains "early failure message" "bad-machine.o: unsupported ELF machine number 30583" "$r_err"
expect_eq "early failure keeps the old output" "earlier output" "$(cat old-out)"
run_bounded r "$QUARN" start.o calls.o -o old-out
expect_clean_failure "late failure" r "undefined reference to 'missing'" old-out

# Past the file-size limit (1 KB): the link ends with one error naming the
# output and removes it, whether the output is mapped or written out at the
# end.
write_file big.s <<'ASM'
        .data
        .space  65536
ASM
compile_arm big.o big.s
for mode in --mmap-output-file --no-mmap-output-file; do
  run_capture r bash -c 'ulimit -f 1; exec "$@"' limited "$QUARN" "$mode" start.o big.o -o big
  expect_clean_failure "file-size limit ($mode)" r "big: " big
  expect_eq "file-size limit ($mode): one message" 1 "$(grep -c 'File too large' <<< "$r_err")"
done
