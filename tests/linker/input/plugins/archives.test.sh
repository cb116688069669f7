# Archive members that a plugin claims, and the libraries the replacement
# objects need afterwards: saved archives and groups are searched again,
# the earliest library that defines a symbol first.
source "$QUARN_SOURCE_DIR/tests/linker/input/plugins/plugin-common.sh"

# A claimed member is an ARM object carrying the plugin's form in a
# ".qplug" section; its placeholder symbol puts it in the archive index.
# The code it stands for needs arch_helper, which no claimed symbol names.
write_file irm.s <<'ASM'
        .section .qplug,"",%progbits
        .ascii "QPLUG\n"
        .ascii "code : int arch_helper(int);\n"
        .ascii "def ir_arch_fn : int ir_arch_fn(int x) { return arch_helper(x) + 1; }\n"
        .text
        .global ir_arch_fn
ir_arch_fn:
        bx      lr
ASM
write_file main.c <<'C'
int ir_arch_fn(int);
int main(void) { return ir_arch_fn(20) + 1; }
C
write_file double.c <<'C'
int arch_helper(int x) { return x * 2; }
C
write_file triple.c <<'C'
int arch_helper(int x) { return x * 3; }
C
write_file unused.c <<'C'
int never_used(void) { return 7; }
C
compile_arm irm.o irm.s
for f in main double triple unused; do compile_arm $f.o $f.c; done
llvm-ar rc libir.a irm.o unused.o || fail "llvm-ar"
llvm-ar rc libdouble.a double.o || fail "llvm-ar"
llvm-ar rc libtriple.a triple.o || fail "llvm-ar"
llvm-ar rc libboth.a irm.o double.o unused.o || fail "llvm-ar"

# link NAME EXPECTED-STATUS ARGS...: links with the plugin and runs the result.
link_and_run() {
  local name=$1 expected=$2
  shift 2
  rm -f $name.log
  run_capture link "$QUARN" -static -o $name --plugin "$PLUGIN" --plugin-opt log=$name.log \
    --plugin-opt tag=$name start.o main.o "$@"
  expect_eq "$name link status ($link_err)" 0 "$link_status"
  run_capture run run_arm ./$name
  expect_eq "$name program status" "$expected" "$run_status"
  expect_eq "$name cleanup once" 1 "$(count_lines "$name cleanup" $name.log)"
}

# The claimed member's replacement needs arch_helper from an archive that
# came before and was done with already: the earlier of the two wins.
link_and_run first 42 libir.a libdouble.a libtriple.a
capture log cat first.log
expect_contains "member claimed" "first claim libir.a@" "$log"
link_and_run swapped 62 libir.a libtriple.a libdouble.a

# The helper in the same archive as the claimed member, and archives inside
# a group.
link_and_run same 42 libboth.a
link_and_run group 42 --start-group libir.a libdouble.a --end-group
capture symbols llvm-readelf -s same
expect_contains "helper member loaded by the rescan" " arch_helper" "$symbols"
expect_not_contains "unneeded member stays out" "never_used" "$symbols"

# A claimed file inside --start-lib joins when a symbol it reports is
# needed; the members nobody needs stay out.
printf 'QPLUG\ncode : int arch_helper(int);\ndef ir_arch_fn : int ir_arch_fn(int x) { return arch_helper(x) + 1; }\n' > irfn.qp
link_and_run startlib 42 --start-lib unused.o irfn.qp --end-lib libdouble.a
capture symbols llvm-readelf -s startlib
expect_not_contains "unneeded library-group member stays out" "never_used" "$symbols"

# When no library defines the helper the link fails, and the plugin's
# cleanup still runs once.
run_capture norescan "$QUARN" -static -o norescan --plugin "$PLUGIN" \
  --plugin-opt log=norescan.log start.o main.o libir.a
expect_eq "nothing defines the helper" 1 "$norescan_status"
expect_contains "helper reported" "undefined reference to 'arch_helper'" "$norescan_err"
expect_eq "cleanup once after a failed link" 1 "$(count_lines 'plugin cleanup' norescan.log)"

# A library the plugin adds itself, searched in the directory it names.
mkdir -p libs
cp libdouble.a libs/libextra.a
link_and_run addlib 42 libir.a --plugin-opt lib=extra --plugin-opt libdir="$E2E_WORK/libs"
capture log cat addlib.log
expect_contains "library added" "addlib add-lib extra OK" "$log"
