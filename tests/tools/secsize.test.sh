# secsize: the berkeley, sysv and norv styles in each radix, totals, common
# symbols, archives, and the failure statuses.
source "$QUARN_E2E_LIB"
export LC_ALL=C
SECSIZE=$QUARN_BIN_DIR/secsize
FIX=$QUARN_SOURCE_DIR/tests/tools/fixtures

compile_arm arm.o "$FIX/arm-syms.s"
compile_for x86_64-linux-gnu x64.o "$FIX/x86-64-syms.s"
llvm-ar rcs lib.a arm.o x64.o

check() {
  local what=$1 expected=$2
  shift 2
  capture out "$SECSIZE" "$@"
  expect_eq "$what" "$expected" "$out"
}
T=$'\t'
check "berkeley" "   text${T}   data${T}    bss${T}    dec${T}    hex${T}filename
     43${T}      8${T}     64${T}    115${T}     73${T}arm.o
      6${T}      8${T}      0${T}     14${T}      e${T}x64.o" arm.o x64.o
check "berkeley in hexadecimal keeps the total columns" "   text${T}   data${T}    bss${T}    dec${T}    hex${T}filename
   0x2b${T}    0x8${T}   0x40${T}    115${T}     73${T}arm.o" --radix=16 arm.o
check "berkeley in octal" "   text${T}   data${T}    bss${T}    oct${T}    hex${T}filename
    053${T}    010${T}   0100${T}    163${T}     73${T}arm.o" -o arm.o
check "archive members with totals" "   text${T}   data${T}    bss${T}    dec${T}    hex${T}filename
     43${T}      8${T}     64${T}    115${T}     73${T}arm.o (ex lib.a)
      6${T}      8${T}      0${T}     14${T}      e${T}x64.o (ex lib.a)
     49${T}     16${T}     64${T}    129${T}     81${T}(TOTALS)" -t lib.a
check "norv style with common symbols" "      text       data        bss      total filename
        24         27         80        131 arm.o" -G --common arm.o
check "sysv" "arm.o  :
section           size   addr
.text               24      0
.data                8      0
.rodata             19      0
.bss                64      0
.ARM.attributes     33      0
Total              148" -A arm.o
check "sysv with common, hexadecimal" "arm.o  :
section           size   addr
.text             0x18    0x0
.data              0x8    0x0
.rodata           0x13    0x0
.bss              0x40    0x0
.ARM.attributes   0x21    0x0
*COM*             0x10    0x0
Total             0xa4" --format=sysv --common -x arm.o
check "-t with -A prints no totals; short names keep the heading whole" "x64.o  :
section   size   addr
.text      6      0
.data      8      0
Total     14" -A -t x64.o

# A linked program: text, data and bss from its loaded sections.
cat > prog.c <<'SRC'
int data_word = 5;
int bss_words[10];
int main(void) { return data_word + bss_words[3]; }
SRC
compile_arm prog.o prog.c
"$QUARN" -static -e main prog.o -o prog || fail "quarn could not link prog"
capture out "$SECSIZE" -B prog
expect_contains "linked program" "prog" "$out"
bss=$(echo "$out" | awk 'NR == 2 { print $3 }')
expect_eq "bss of the linked program" 40 "$bss"

# Failures: status 1, for a missing file and for a file that is no object.
printf 'text\n' > text.txt
run_capture r "$SECSIZE" text.txt missing.o
expect_eq "missing file last" 1 "$r_status"
run_capture r "$SECSIZE" missing.o text.txt
expect_eq "unrecognised file last" 1 "$r_status"
expect_contains "unrecognised" "secsize: text.txt: file format not recognized" "$r_err"
: > empty.o
run_capture r "$SECSIZE" empty.o
expect_eq "empty file" 1 "$r_status"
run_capture r "$SECSIZE" --format=q arm.o
expect_eq "bad format" 1 "$r_status"
expect_contains "bad format text" "secsize: invalid argument to --format: q" "$r_err"
run_capture r "$SECSIZE" --radix=7 arm.o
expect_contains "bad radix" "secsize: Invalid radix: 7" "$r_err"
run_capture r "$SECSIZE" -h
expect_eq "-h is a usage error" 1 "$r_status"
