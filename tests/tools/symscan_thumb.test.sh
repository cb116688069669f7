# symscan prints the code address of Thumb functions, without the Thumb
# bit their symbol values carry, in every style and sort; ARM-state code
# and data keep their values.
source "$QUARN_E2E_LIB"
export LC_ALL=C

cp "$QUARN_SOURCE_DIR/tests/tools/fixtures/three-functions.c" t.c
compile_arm thumb.o t.c -mthumb
compile_arm arm.o t.c -marm

# The symbol table itself keeps bit 0 set on the Thumb functions.
values=$(llvm-readelf -s thumb.o | awk '$4 == "FUNC" { print $8 "=" $2 }' | sort | tr '\n' ' ')
expect_eq "Thumb values in the file" "f=00000001 h=00000019 s=00000015 " "$values"

check() {
  local what=$1 expected=$2
  shift 2
  capture out "$QUARN_BIN_DIR/symscan" "$@"
  expect_eq "$what" "$expected" "$out"
}
check "bsd" "00000000 T f
00000000 D g
00000018 T h
00000014 t s" thumb.o
check "numeric sort with sizes" "00000000 00000014 T f
00000000 00000004 D g
00000014 00000004 t s
00000018 00000018 T h" -n -S thumb.o
check "posix" "f T 0 
g D 0 
h T 18 
s t 14 " -P thumb.o
check "sysv" "$(printf '%s\n' \
  '' '' 'Symbols from thumb.o:' '' \
  'Name                  Value   Class        Type         Size     Line  Section' '' \
  'f                   |00000000|   T  |              FUNC|00000014|     |.text' \
  'g                   |00000000|   D  |            OBJECT|00000004|     |.data' \
  'h                   |00000018|   T  |              FUNC|00000018|     |.text' \
  's                   |00000014|   t  |              FUNC|00000004|     |.text')" -f sysv thumb.o

# ARM-state functions are at even addresses already and print as they are.
capture arm_out "$QUARN_BIN_DIR/symscan" arm.o
arm_expected=$(llvm-readelf -s arm.o | awk '$4 == "FUNC" || $4 == "OBJECT" { print $2 }' | sed 's/^/x/' | sort | tr '\n' ' ')
arm_got=$(awk '{ print "x" $1 }' <<< "$arm_out" | sort | tr '\n' ' ')
expect_eq "ARM values unchanged" "$arm_expected" "$arm_got"
