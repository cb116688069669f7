# kestrin's library search skips what another target's link would use: an
# x86-64 shared library or archive found by -l is passed over with
# "skipping incompatible", and the ARM archive in a later directory is
# linked; with nothing else, -l finds nothing.
source "$QUARN_E2E_LIB"

PATH="$QUARN_BIN_DIR:$PATH"
mkdir -p x86 arm
write_file foo.c <<'SRC'
int foo(void) { return 3; }
SRC
clang --target=x86_64-linux-gnu -c foo.c -o x86/foo.o
clang --target=x86_64-linux-gnu -shared -nostdlib -fuse-ld=lld x86/foo.o -o x86/libfoo.so
llvm-ar rc x86/libfoo.a x86/foo.o
compile_arm arm/foo.o foo.c
llvm-ar rc arm/libfoo.a arm/foo.o
write_file main.s <<'ASM'
        .text
        .globl _start
_start: bl foo
ASM
compile_arm main.o main.s

run_capture link kestrin -o prog main.o -Lx86 -Larm -lfoo
expect_eq "links with the ARM archive: $link_err" 0 "$link_status"
expect_contains "the shared library is skipped" \
  "skipping incompatible x86/libfoo.so when searching for -lfoo" "$link_err"
expect_contains "the archive is skipped" \
  "skipping incompatible x86/libfoo.a when searching for -lfoo" "$link_err"
capture symbols llvm-nm prog
expect_contains "foo from the ARM archive" "T foo" "$symbols"

run_capture link kestrin -o quiet main.o -Lx86 -Larm -lfoo --no-warn-search-mismatch
expect_eq "quietly: $link_err" "0 " "$link_status $link_err"

run_capture link kestrin -o none main.o -Lx86 -lfoo
expect_clean_failure "only foreign libraries" link "cannot find -lfoo" none
expect_not_contains "no format error" "wrong format" "$link_err"
