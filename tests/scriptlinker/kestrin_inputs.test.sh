# kestrin loading real inputs: the file trace, the library search, archive
# members pulled by what is still undefined, groups searched until nothing
# new turns up, scripts among the inputs, and undefined references (five,
# then one "more ... follow").
source "$QUARN_E2E_LIB"

PATH="$QUARN_BIN_DIR:$PATH"
# The links here have no start-up file: their programs start at main.
kestrin() { command kestrin -e main "$@"; }
LIB=$ARM_SYSROOT/lib

cat > a.c <<'SRC'
extern int f1(void), f2(void);
int main(void) { return f1() + f1() + f1() + f1() + f1() + f1() + f1() + f2(); }
SRC
compile_arm a.o a.c -O0

# The trace names every file as it is loaded, the text file libc.so and the
# files its GROUP names included; six references to f1 give five reports
# and one "more ... follow"; the link fails and writes nothing.
run_capture trace kestrin -t $LIB/crt1.o a.o -L$LIB -lc -o out
expect_eq "trace status" 1 "$trace_status"
expect_eq "trace" "$LIB/crt1.o
a.o
$LIB/libc.so
$LIB/libc.so.6
$LIB/libc_nonshared.a
$LIB/ld-linux-armhf.so.3" "$(printf '%s\n' "$trace_out" | awk '!seen[$0]++')"
expect_eq "undefined" "kestrin: a.o:(.text+0x14): undefined reference to \`f1'
kestrin: a.o:(.text+0x1c): undefined reference to \`f1'
kestrin: a.o:(.text+0x30): undefined reference to \`f1'
kestrin: a.o:(.text+0x44): undefined reference to \`f1'
kestrin: a.o:(.text+0x58): undefined reference to \`f1'
kestrin: a.o:(.text+0x6c): more undefined references to \`f1' follow
kestrin: a.o:(.text+0x94): undefined reference to \`f2'" "$trace_err"
[ ! -e out ] || fail "a failed link left an output"

# --warn-once reports each name once.
run_capture once kestrin --warn-once a.o
expect_eq "warn-once" "kestrin: a.o:(.text+0x14): undefined reference to \`f1'
kestrin: a.o:(.text+0x94): undefined reference to \`f2'" "$once_err"

# A library that is nowhere ends the link after the walk, with nothing
# about undefined symbols.
run_capture nope kestrin a.o -lnope -L$LIB
expect_eq "nope status" 1 "$nope_status"
expect_eq "nope" "kestrin: cannot find -lnope" "$nope_err"

# --verbose shows each place the search tried.
mkdir -p d1 d2
run_capture verbose kestrin --verbose a.o -Ld1 -Ld2 -lnope
expect_contains "search trace" "attempt to open d1/libnope.so failed
attempt to open d1/libnope.a failed
attempt to open d2/libnope.so failed
attempt to open d2/libnope.a failed" "$verbose_out"
run_capture static kestrin --verbose -static a.o -Ld1 -lnope
expect_contains "static search" "attempt to open d1/libnope.a failed" "$static_out"
expect_not_contains "static search skips shared" "libnope.so" "$static_out"

# Archive members come in only for what is still undefined, and a member's
# own references pull further members; -t -t names each member.
printf 'int g(void); int f1(void) { return g(); }\n' > m1.c
printf 'int g(void) { return 2; }\n' > m2.c
printf 'int unused(void) { return 3; }\n' > m3.c
printf 'int f2(void) { return 4; }\n' > m4.c
for m in m1 m2 m3 m4; do compile_arm $m.o $m.c; done
llvm-ar rcs d1/libm.a m3.o m1.o m2.o
run_capture members kestrin -t -t a.o -Ld1 -lm
expect_eq "members" "a.o
d1/libm.a
(d1/libm.a)m1.o
(d1/libm.a)m2.o" "$members_out"
expect_eq "members undefined" "kestrin: a.o:(.text+0x94): undefined reference to \`f2'" "$members_err"

# Two archives that need each other: in order they leave a reference open,
# in a group they are searched again until nothing new turns up.
printf 'int f2(void); int h(void) { return f2(); }\n' > b1.c
printf 'int h(void); int f1(void) { return h(); }\n' > c1.c
compile_arm b1.o b1.c
compile_arm c1.o c1.c
llvm-ar rcs d2/libb.a b1.o
llvm-ar rcs d2/libc1.a c1.o
llvm-ar rcs d2/libf2.a m4.o
run_capture order kestrin a.o -Ld2 -lf2 -lb -lc1
expect_eq "in order" "kestrin: d2/libc1.a(c1.o):(.text+0x4): undefined reference to \`h'" "$order_err"
run_capture grouped kestrin a.o -Ld2 --start-group -lf2 -lb -lc1 --end-group
expect_eq "group" "" "$grouped_err"

# A text file among the inputs is a script: its INPUT and GROUP load in
# place, through the search directories.
printf '/* inputs */\nINPUT(m4.o)\nGROUP(-lb -lc1 libf2.a)\n' > inputs.txt
run_capture script kestrin -t a.o inputs.txt -Ld2
expect_eq "script inputs" "a.o
inputs.txt
m4.o
d2/libb.a
d2/libc1.a
d2/libf2.a" "$(printf '%s\n' "$script_out" | awk '!seen[$0]++')"
expect_eq "script resolves" "" "$script_err"

# A text libc.so met in a search that names another output format is for
# another link: skipped with a warning, and the search goes on.  Of three
# names, -EB picks the second and -EL the third.
mkdir -p big little
printf 'int f1(void) { return 1; } int f2(void) { return 2; }\n' > def1.c
compile_arm def1.o def1.c
printf '/* big */\nOUTPUT_FORMAT(elf32-bigarm)\nINPUT(nothing.o)\n' > big/libc.so
printf 'OUTPUT_FORMAT("elf32-littlearm", "elf32-bigarm", "elf32-littlearm")\nINPUT(def1.o)\n' > little/libc.so
run_capture incompatible kestrin -t a.o -Lbig -Llittle -lc
expect_eq "incompatible" "kestrin: skipping incompatible big/libc.so when searching for -lc" "$incompatible_err"
expect_contains "search goes on" "little/libc.so" "$incompatible_out"
# -EB reads the inputs as big-endian: the link starts from a big-endian
# object, and a little-endian one is no object for it.
compile_for armeb-linux-gnueabihf a-be.o a.c -O0
run_capture eb kestrin -EB a-be.o -Lbig -lc
expect_eq "-EB" "kestrin: cannot find nothing.o" "$eb_err"
# ... and the little-endian object that script names is skipped in turn.
run_capture eb2 kestrin -EB a-be.o -Llittle -lc
expect_eq "-EB second name" "kestrin: skipping incompatible def1.o when searching for def1.o
kestrin: cannot find def1.o" "$eb2_err"
run_capture le_as_be kestrin -EB a.o
expect_clean_failure "-EB with a little-endian object" le_as_be \
  "kestrin: a.o: file not recognized: file in wrong format"
run_capture el kestrin -EL a.o -Lbig -lc
expect_eq "-EL" "kestrin: skipping incompatible big/libc.so when searching for -lc
kestrin: cannot find -lc" "$el_err"
