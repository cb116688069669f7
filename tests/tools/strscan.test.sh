# strscan: every encoding, minimum lengths, offsets, data sections only and
# standard input.
source "$QUARN_E2E_LIB"
export LC_ALL=C
STRSCAN=$QUARN_BIN_DIR/strscan
FIX=$QUARN_SOURCE_DIR/tests/tools/fixtures

compile_arm arm.o "$FIX/arm-syms.s"

check() {
  local what=$1 expected=$2
  shift 2
  capture out "$STRSCAN" "$@"
  expect_eq "$what" "$expected" "$out"
}

# Whole-file scans of a small mixed file.
printf 'abc\001longer run\000xyz12345\377\376tail' > mixed.bin
check "default" "longer run
xyz12345
tail" mixed.bin
check "-t x with -f" "mixed.bin:       4 longer run
mixed.bin:       f xyz12345
mixed.bin:      19 tail" -f -t x mixed.bin
check "octal offsets" "      4 longer run" -o -n 9 mixed.bin
check "digit option" "longer run" -10 mixed.bin
check "hexadecimal -n" "" -n 0x10 mixed.bin --output-separator=,
check "separator after the last string too" "longer run|xyz12345|tail|" -s '|' mixed.bin
check "8-bit characters" "$(printf 'xyz12345\377\376tail')" -e S -n 11 mixed.bin

# Wide characters, little- and big-endian, at any alignment.
printf 'H\000i\000!\000!\000' > le16
check "16-bit little-endian" "      0 Hi!!" -e l -t d le16
printf 'Z\000H\000i\000!\000!' > be16
check "16-bit big-endian, odd offset" "      1 Hi!!" -e b -t d be16
printf '\000\000\000W\000\000\000i\000\000\000d\000\000\000e' > be32
check "32-bit big-endian" "Wide" -e B be32
printf 'W\000\000\000i\000\000\000d\000\000\000e\000\000\000' > le32
check "32-bit little-endian" "Wide" -e L le32

# Standard input, and "-" switching back to whole files.
capture out "$STRSCAN" -f < mixed.bin
expect_contains "standard input" "{standard input}: longer run" "$out"

# -d: only the loaded data of the object's sections; the symbol names are
# not scanned.
check "data sections" "a printable string" -d arm.o
capture out "$STRSCAN" -d -t x arm.o
expect_eq "data section offsets are file offsets" \
  "$(printf '%7x a printable string' $((0x$(llvm-readelf -S arm.o | awk '{ for (i = 1; i < NF; ++i) if ($i == ".rodata") print $(i + 3) }'))))" "$out"
capture out "$STRSCAN" -d - arm.o
expect_contains "- scans whole files again" "big_bss" "$out"
check "-d on a file the library cannot read" "longer run
xyz12345
tail" -d mixed.bin

# Errors.
run_capture r "$STRSCAN" -n 5x mixed.bin
expect_contains "bad number" "invalid integer argument 5x" "$r_err"
run_capture r "$STRSCAN" -n 0 mixed.bin
expect_contains "zero length" "invalid minimum string length 0" "$r_err"
run_capture r "$STRSCAN" -
expect_eq "lone -" 1 "$r_status"
expect_contains "lone - usage" "Usage:" "$r_err"
run_capture r "$STRSCAN" -e q mixed.bin
expect_eq "bad encoding" 1 "$r_status"
run_capture r "$STRSCAN" missing mixed.bin
expect_eq "missing file status" 1 "$r_status"
expect_contains "missing file" "strscan: 'missing': No such file" "$r_err"
