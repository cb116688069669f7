# kestrin --require-defined: the name is taken as undefined (an archive
# member defining it joins the link), and a link that does not define it
# fails with "required symbol ... not defined" and writes no output.
source "$QUARN_E2E_LIB"

PATH="$QUARN_BIN_DIR:$PATH"
write_file main.s <<'ASM'
        .text
        .globl _start
_start: bx lr
ASM
write_file member.s <<'ASM'
        .text
        .globl in_member
in_member: bx lr
ASM
compile_arm main.o main.s
compile_arm member.o member.s
llvm-ar rc lib.a member.o

run_capture link kestrin -o pulled main.o lib.a --require-defined=in_member
expect_eq "a member defines it: $link_err" 0 "$link_status"
capture symbols llvm-nm pulled
expect_contains "the member joined the link" "T in_member" "$symbols"

run_capture link kestrin -o defsym main.o --defsym=by_script=0x10 --require-defined by_script
expect_eq "a script defines it: $link_err" 0 "$link_status"

run_capture link kestrin -o missing main.o lib.a --require-defined=in_member --require-defined=nowhere \
  --require-defined=also_nowhere
expect_clean_failure "not defined" link "required symbol \`nowhere' not defined" missing
expect_contains "every missing name" "required symbol \`also_nowhere' not defined" "$link_err"
expect_not_contains "only the missing names" "in_member" "$link_err"
