# secsize totals are 64-bit: a 4 GiB .bss (a nobits section, so the object
# stays small) gives its full dec and hex totals in each radix and in the
# (TOTALS) line. A file that is no object fails with status 1, as it does
# in the other tools.
source "$QUARN_E2E_LIB"
export LC_ALL=C
SECSIZE=$QUARN_BIN_DIR/secsize

write_file big.s <<'S'
.text
.globl f
f: ret
.data
.long 1
.bss
.zero 0x100000000
S
compile_for x86_64-linux-gnu big.o big.s
size=$(stat -c %s big.o)
[ "$size" -lt 4096 ] || fail "big.o is $size bytes"

T=$'\t'
check() {
  local what=$1 expected=$2
  shift 2
  capture out "$SECSIZE" "$@"
  expect_eq "$what" "$expected" "$out"
}
check "decimal" "   text${T}   data${T}    bss${T}    dec${T}    hex${T}filename
      1${T}      4${T}4294967296${T}4294967301${T}100000005${T}big.o" big.o
check "hexadecimal" "   text${T}   data${T}    bss${T}    dec${T}    hex${T}filename
    0x1${T}    0x4${T}0x100000000${T}4294967301${T}100000005${T}big.o" -x big.o
check "octal" "   text${T}   data${T}    bss${T}    oct${T}    hex${T}filename
     01${T}     04${T}040000000000${T}40000000005${T}100000005${T}big.o" -o big.o
check "totals" "   text${T}   data${T}    bss${T}    dec${T}    hex${T}filename
      1${T}      4${T}4294967296${T}4294967301${T}100000005${T}big.o
      1${T}      4${T}4294967296${T}4294967301${T}100000005${T}big.o
      2${T}      8${T}8589934592${T}8589934602${T}20000000a${T}(TOTALS)" -t big.o big.o

# One status for a file that is no object, in the tools that need one.
printf 'not an object\n' > text.txt
for cmd in "secsize text.txt" "symscan text.txt" "lineof -e text.txt 0"; do
  run_capture r $QUARN_BIN_DIR/$cmd
  expect_eq "status of $cmd" 1 "$r_status"
  expect_contains "message of $cmd" "text.txt: file format not recognized" "$r_err"
done
