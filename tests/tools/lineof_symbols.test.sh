# lineof -f names the function from the symbol table where the debugging
# information has none: in objects built without -g, for x86-64 and for
# Thumb code (whose symbol values carry the Thumb bit). Addresses outside
# every symbol, and padding past a sized function, stay "??".
source "$QUARN_E2E_LIB"
export LC_ALL=C

cp "$QUARN_SOURCE_DIR/tests/tools/fixtures/three-functions.c" t.c
compile_for x86_64-linux-gnu x64.o t.c -O1
compile_for x86_64-linux-gnu x64-g.o t.c -O1 -g
compile_arm thumb.o t.c -mthumb

# Each row: object, options, addresses, expected output.
check() {
  local obj=$1 options=$2 addresses=$3 expected=$4
  capture out "$QUARN_BIN_DIR/lineof" -e "$obj" $options $addresses
  expect_eq "$obj $options $addresses" "$expected" "$out"
}
check x64.o -f "0 0x10 0x22" "f
??:?
s
??:?
h
??:?"
check x64.o "-f -a -p" 0x10 "0x0000000000000010: s at ??:?"
check x64.o -f 0x100 "??
??:0"
check x64.o "" 0x10 "??:0"
check thumb.o -f "0 0x14 0x16 0x18 0x2e" "f
??:?
s
??:?
s
??:?
h
??:?
h
??:?"
# The debugging information's names still come first.
check x64-g.o -f 0x10 "s
$PWD/t.c:2"
