# unmangle: operands, the filter (bytes between names pass through
# exactly), styles and flags, and agreement with quarn's own demangled
# messages over the C++ names of the armhf C++ library.
source "$QUARN_E2E_LIB"
export LC_ALL=C
UNMANGLE=$QUARN_BIN_DIR/unmangle

check() {
  local what=$1 expected=$2
  shift 2
  capture out "$UNMANGLE" "$@"
  expect_eq "$what" "$expected" "$out"
}
check "operands" "ns::f(int)
not_mangled
.ns::f(int)
ns::f(int)
__ZN2ns1fEi" _ZN2ns1fEi not_mangled ._ZN2ns1fEi '$_ZN2ns1fEi' __ZN2ns1fEi
check "-_ strips one underscore" "ns::f(int)" -_ __ZN2ns1fEi
check "-p drops parameters" "ns::f" -p _ZN2ns1fEi
check "-t demangles types" "int*" -t Pi
check "flags apply before every name" "ns::f" _ZN2ns1fEi -p
check "-s none echoes names" "_ZN2ns1fEi" -s none _ZN2ns1fEi
check "D names" "a.b.c" -s dlang _D1a1b1ci

# The filter: everything that is not a name is copied byte for byte,
# NUL bytes and the missing final newline included.
printf 'call _ZN2ns1fEi, then\t_Z1gv!\000x=_Z1hv' > in.bin
"$UNMANGLE" < in.bin > out.bin || fail "filter failed"
printf 'call ns::f(int), then\tg()!\000x=h()' > want.bin
cmp out.bin want.bin || fail "filter output differs: $(od -c out.bin)"
# A name longer than the buffer is handed over at its limit.
long=$(head -c 40000 /dev/zero | tr '\0' a)
printf '%s' "$long" | "$UNMANGLE" > long.out || fail "long word failed"
expect_eq "long words pass through" 40000 "$(wc -c < long.out)"

run_capture r "$UNMANGLE" -s none < in.bin
expect_eq "filter with style none" 1 "$r_status"
expect_contains "no alphabet" "Internal error: no symbol alphabet for current style" "$r_err"
run_capture r "$UNMANGLE" -s nosuch x
expect_contains "unknown style" "unknown demangling style \`nosuch'" "$r_err"

# Agreement with quarn: every C++ name the armhf C++ library defines is
# referenced from one object; quarn --demangle names each in its
# undefined-reference error, unmangle -i (the same options) demangles the list.
LIBSTDCXX=$ARM_SYSROOT/lib/libstdc++.so.6
[ -e "$LIBSTDCXX" ] || fail "no $LIBSTDCXX"
capture syms "$QUARN_BIN_DIR/symscan" -D --defined-only "$LIBSTDCXX"
echo "$syms" | awk '$3 ~ /^_Z/ { sub(/@.*/, "", $3); print $3 }' | sort -u > names.txt
[ "$(wc -l < names.txt)" -gt 1000 ] || fail "too few C++ names in $LIBSTDCXX"
{ printf '\t.data\n'; sed 's/^/\t.word /' names.txt; printf '\t.text\n\t.globl _start\n_start:\n\tbx lr\n'; } > refs.s
compile_arm refs.o refs.s
run_capture r "$QUARN" --demangle -static refs.o -o refs
echo "$r_err" | sed -n "s/.*undefined reference to '\(.*\)'$/\1/p" | sort > quarn.txt
"$UNMANGLE" -i < names.txt | sort > unmangle.txt
expect_eq "every name reported" "$(wc -l < names.txt)" "$(wc -l < quarn.txt)"
diff quarn.txt unmangle.txt > /dev/null || fail "unmangle and quarn differ: $(diff quarn.txt unmangle.txt | head)"
