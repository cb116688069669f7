# symscan: exact listings of small objects in the three styles, the
# selection and sort options, archives with their index, shared objects with
# versions, a program linked by quarn, and the exit status.
source "$QUARN_E2E_LIB"
export LC_ALL=C
SYMSCAN=$QUARN_BIN_DIR/symscan
FIX=$QUARN_SOURCE_DIR/tests/tools/fixtures

compile_arm arm.o "$FIX/arm-syms.s"
compile_for x86_64-linux-gnu x64.o "$FIX/x86-64-syms.s"
compile_for aarch64-linux-gnu a64.o "$FIX/aarch64-syms.s"

capture out "$SYMSCAN" arm.o
expect_eq "bsd listing" "00000000 B big_bss
00000010 C com_sym
00000000 T func_a
00000004 t local_fn
00000000 R ro_str
         U und_ref
00000000 D var_d
         w weak_ref" "$out"

# Table of option sets and the lines they must print.
check() {
  local what=$1 expected=$2
  shift 2
  capture out "$SYMSCAN" "$@"
  expect_eq "$what" "$expected" "$out"
}
check "undefined only" "         U und_ref
         w weak_ref" -u arm.o
check "external only" "00000000 B big_bss
00000010 C com_sym
00000000 T func_a
00000000 R ro_str
         U und_ref
00000000 D var_d
         w weak_ref" -g arm.o
check "defined only, numeric" "00000000 B big_bss
00000000 T func_a
00000000 R ro_str
00000000 D var_d
00000004 t local_fn
00000010 C com_sym" --defined-only -n arm.o
check "numeric reversed puts undefined last" "00000010 C com_sym
00000004 t local_fn
00000000 D var_d
00000000 R ro_str
00000000 T func_a
00000000 B big_bss
         w weak_ref
         U und_ref" -n -r arm.o
check "-u with --defined-only prints nothing" "" -u --defined-only arm.o
check "size sort shows the size in the value column" "00000004 T func_a
00000008 D var_d
0000000c t local_fn
00000010 C com_sym
00000013 R ro_str
00000040 B big_bss" --size-sort arm.o
check "size sort with -S prints both" "00000000 00000004 T func_a
00000000 00000008 D var_d
00000004 0000000c t local_fn
00000010 00000010 C com_sym
00000000 00000013 R ro_str
00000000 00000040 B big_bss" --size-sort -S arm.o
check "decimal radix" "00000000 B big_bss
00000016 C com_sym
00000000 T func_a
00000004 t local_fn
00000000 R ro_str
         U und_ref
00000000 D var_d
         w weak_ref" -t d arm.o
check "posix style" "big_bss B 0 
com_sym C 10 
func_a T 0 
local_fn t 4 
ro_str R 0 
und_ref U         
var_d D 0 
weak_ref w         " -P arm.o
check "mapping symbols are hidden" "                 U a64_ext
0000000000000000 T a64_fn
0000000000000000 D tls_var" a64.o
check "mapping symbols on request" "0000000000000000 d \$d.1
0000000000000000 t \$x.0
0000000000000000 T a64_fn
0000000000000000 D tls_var" --special-syms --defined-only -p a64.o -n

capture out "$SYMSCAN" -f sysv x64.o
expect_eq "sysv listing of a 64-bit object" "

Symbols from x64.o:

Name                  Value           Class        Type         Size             Line  Section

other_fn            |                |   U  |            NOTYPE|                |     |*UND*
wide_fn             |0000000000000000|   T  |              FUNC|0000000000000006|     |.text
wide_var            |0000000000000000|   D  |            OBJECT|0000000000000008|     |.data" "$out"

# Archives: headings per member, the index, -A prefixes.
llvm-ar rcs lib.a arm.o x64.o
capture out "$SYMSCAN" -s -g --defined-only lib.a
expect_eq "archive with index" "
Archive index:
func_a in arm.o
var_d in arm.o
ro_str in arm.o
big_bss in arm.o
com_sym in arm.o
wide_fn in x64.o
wide_var in x64.o

arm.o:
00000000 B big_bss
00000010 C com_sym
00000000 T func_a
00000000 R ro_str
00000000 D var_d

x64.o:
0000000000000000 T wide_fn
0000000000000000 D wide_var" "$out"
capture out "$SYMSCAN" -A -u lib.a
expect_eq "file names on every line" "lib.a:arm.o:         U und_ref
lib.a:arm.o:         w weak_ref
lib.a:x64.o:                 U other_fn" "$out"
capture out "$SYMSCAN" -P -u lib.a x64.o
expect_eq "posix member headings" "lib.a[arm.o]:
und_ref U         
weak_ref w         
lib.a[x64.o]:
other_fn U         
x64.o:
other_fn U         " "$out"

# Exit status: the number of operands that failed.
printf 'not an object\n' > text.txt
run_capture r "$SYMSCAN" arm.o missing.o text.txt
expect_eq "two failed operands" 2 "$r_status"
expect_contains "missing file" "symscan: 'missing.o': No such file" "$r_err"
expect_contains "unrecognised file" "symscan: text.txt: file format not recognized" "$r_err"
expect_contains "the good file is listed under its heading" "
arm.o:
00000000 B big_bss" "$r_out"
run_capture r "$SYMSCAN" --size-sort -u arm.o
expect_eq "size sort with -u" "0" "$r_status"
expect_contains "size sort with -u warns" "will produce no output, since undefined symbols have no size." "$r_err"

# A shared object: dynamic symbols with their versions, demangled.
cat > lib.cc <<'SRC'
namespace ns { int api_one(int x) { return x + 1; } }
extern "C" int api_two(void) { return 2; }
SRC
cat > lib.map <<'SRC'
V1 { global: _ZN2ns7api_oneEi; local: *; };
V2 { global: api_two; } V1;
SRC
clang++ --target=$ARM_TRIPLE -mfloat-abi=hard -fPIC -shared -nostdlib -fuse-ld=lld \
  -Wl,--version-script=lib.map lib.cc -o libv.so || fail "cannot build libv.so"
capture out "$SYMSCAN" -D -C --with-symbol-versions --defined-only libv.so
expect_contains "default version of a C++ function" "T ns::api_one(int)@@V1" "$out"
expect_contains "default version of a C function" "T api_two@@V2" "$out"
run_capture r "$SYMSCAN" arm.o -D
expect_contains "no dynamic symbols" "symscan: arm.o: no symbols" "$r_err"

# A program linked by quarn: its symbols, then the stripped copy.
cat > prog.c <<'SRC'
int answer(void) { return 42; }
int main(void) { return answer() - 42; }
SRC
compile_arm prog.o prog.c
"$QUARN" -static -e main prog.o -o prog || fail "quarn could not link prog"
capture out "$SYMSCAN" -g prog
expect_contains "linked main" " T main" "$out"
expect_contains "linked answer" " T answer" "$out"
"$QUARN" -static -e main -s prog.o -o prog.stripped || fail "quarn could not link prog.stripped"
run_capture r "$SYMSCAN" prog.stripped
expect_contains "stripped program" "symscan: prog.stripped: no symbols" "$r_err"
expect_eq "stripped program status" 0 "$r_status"

# Option errors.
run_capture r "$SYMSCAN" -f x arm.o
expect_eq "bad format status" 1 "$r_status"
expect_contains "bad format" "symscan: x: invalid output format" "$r_err"
run_capture r "$SYMSCAN" -t X arm.o
expect_contains "bad radix" "symscan: X: invalid radix" "$r_err"
run_capture r "$SYMSCAN" -X 64 arm.o
expect_contains "bad -X" "Only -X 32_64 is supported" "$r_err"
capture out "$SYMSCAN" -X 32_64 -f banana -v -u arm.o
expect_contains "-f banana is bsd, -v sorts" "         U und_ref" "$out"
