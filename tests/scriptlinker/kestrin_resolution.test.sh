# kestrin resolving the symbols of what it loads: multiple definitions,
# COMDAT copies, --wrap, -y, commons and --warn-common, names made undefined
# by -u and EXTERN, --whole-archive, and the archive members in the link map.
source "$QUARN_E2E_LIB"

PATH="$QUARN_BIN_DIR:$PATH"
# The links here have no start-up file: their programs start at main.
kestrin() { command kestrin -e main "$@"; }

cat > a.c <<'SRC'
extern int f1(void), f2(void);
int main(void) { return f1() + f1() + f1() + f1() + f1() + f1() + f1() + f2(); }
SRC
compile_arm a.o a.c -O0
printf 'int g(void); int f1(void) { return g(); }\n' > m1.c
printf 'int g(void) { return 2; }\n' > m2.c
printf 'int unused(void) { return 3; }\n' > m3.c
for m in m1 m2 m3; do compile_arm $m.o $m.c; done
mkdir -p d1
llvm-ar rcs d1/libm.a m3.o m1.o m2.o

# Two strong definitions are reported with both places; weak ones are not;
# COMDAT copies of one group keep the first.
printf 'int f1(void) { return 1; } int f2(void) { return 2; }\n' > def1.c
printf 'int f1(void) { return 5; } __attribute__((weak)) int f2(void) { return 6; }\n' > def2.c
compile_arm def1.o def1.c
compile_arm def2.o def2.c
run_capture multi kestrin a.o def1.o def2.o
expect_eq "multiple definition" "kestrin: def2.o:(.text+0x0): multiple definition of \`f1'; def1.o:(.text+0x0): first defined here" "$multi_err"
run_capture allow kestrin -z muldefs a.o def1.o def2.o
expect_eq "muldefs" "" "$allow_err"
cat > inline.s <<'SRC'
	.section .text.shared,"axG",%progbits,shared,comdat
	.globl shared
	.type shared,%function
shared:
	bx lr
	.text
	.globl f1
f1:	bl shared
SRC
sed 's/f1/f2/g' inline.s > inline2.s
compile_arm i1.o inline.s
compile_arm i2.o inline2.s
run_capture comdat kestrin a.o i1.o i2.o
expect_eq "comdat" "" "$comdat_err"
# Without COMDAT the same code is two definitions.
sed 's/,"axG",%progbits,shared,comdat/,"ax",%progbits/' inline.s > plain1.s
sed 's/f1/f2/g' plain1.s > plain2.s
compile_arm p1.o plain1.s
compile_arm p2.o plain2.s
run_capture plain kestrin a.o p1.o p2.o
expect_contains "not comdat" "multiple definition of \`shared'" "$plain_err"

# --wrap sends references to __wrap_NAME and __real_NAME to NAME; -y
# traces a symbol's references and definitions.
run_capture wrap kestrin --wrap=f1 a.o def1.o
expect_contains "wrapped" "undefined reference to \`__wrap_f1'" "$wrap_err"
printf 'int f1(void); int __wrap_f1(void) { return 1; } int g2(void) { return __real_f1(); }\n' > w.c
printf 'int __real_f1(void); int __wrap_f1(void) { return __real_f1(); }\n' > w.c
compile_arm w.o w.c
run_capture real kestrin --wrap=f1 a.o def1.o w.o
expect_eq "real goes to the symbol" "" "$real_err"
run_capture ytrace kestrin -y f2 a.o def1.o
expect_eq "-y" "kestrin: a.o: reference to f2
kestrin: def1.o: definition of f2" "$ytrace_out"

# Commons: --warn-common tells which one wins; a larger common replaces a
# smaller one, and a definition replaces them all.
printf 'int x;\n' > c1.c
printf 'char x[16];\n' > c2.c
printf 'int x = 1;\n' > c3.c
for c in c1 c2 c3; do compile_arm $c.o $c.c -fcommon; done
run_capture common kestrin --warn-common a.o def1.o c1.o c2.o c1.o c3.o
expect_eq "warn-common" "kestrin: c2.o: warning: common of \`x' overriding smaller common from c1.o
kestrin: c1.o: warning: common of \`x' overridden by larger common from c2.o
kestrin: c3.o: warning: definition of \`x' overriding common from c2.o" "$common_err"
run_capture quiet kestrin a.o def1.o c1.o c2.o c3.o
expect_eq "commons without warnings" "" "$quiet_err"

# The link map opens with each archive member taken, who wanted it and
# for which symbol; a map that cannot be made stops the link.
run_capture map kestrin -Map out.map a.o -Ld1 -lm
[ -f out.map ] || fail "no link map"
expect_eq "map members" "Archive member included to satisfy reference by file (symbol)

d1/libm.a(m1.o)               a.o (f1)
d1/libm.a(m2.o)               d1/libm.a(m1.o) (g)" "$(sed -n 1,4p out.map)"
run_capture nomap kestrin -Map nodir/out.map a.o
expect_eq "map not made" "kestrin: cannot open map file nodir/out.map: No such file or directory" "$nomap_err"

# -u and a script's EXTERN make names undefined before any input, so they
# pull members too; --whole-archive takes every member.
run_capture undef kestrin -t -t -u g a.o def1.o -Ld1 -lm
expect_eq "-u pulls" "a.o
def1.o
d1/libm.a
(d1/libm.a)m2.o" "$undef_out"
printf 'EXTERN(unused)\n' > extern.t
run_capture extern kestrin -t -t a.o def1.o extern.t -Ld1 -lm
expect_contains "EXTERN pulls" "(d1/libm.a)m3.o" "$extern_out"
run_capture whole kestrin -t -t a.o --whole-archive d1/libm.a
expect_eq "whole archive" "a.o
d1/libm.a
(d1/libm.a)m3.o
(d1/libm.a)m1.o
(d1/libm.a)m2.o" "$whole_out"
expect_eq "whole archive resolves" "kestrin: a.o:(.text+0x94): undefined reference to \`f2'" "$whole_err"
