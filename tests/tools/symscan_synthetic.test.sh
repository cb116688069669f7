# symscan --synthetic: one NAME@plt symbol per PLT entry of dynamically
# linked ARM, x86-64 and AArch64 programs, at the address the program's own calls
# go to. The programs are linked by quarn and by ld.lld, whose PLT layouts
# differ, and run.
source "$QUARN_E2E_LIB"
export LC_ALL=C
SYMSCAN=$QUARN_BIN_DIR/symscan
cp "$QUARN_SOURCE_DIR/tests/tools/fixtures/inlined.c" .

# The targets of the direct calls in main.
call_targets() {
  awk '
    /<main>:/ { inside = 1; next }
    inside && /^$/ { exit }
    inside && $2 ~ /^(bl|blx|call|callq)$/ { sub(/^0x/, "", $3); print $3 }' \
    < <(llvm-objdump -d --no-show-raw-insn "$1")
}

check_plt() {
  local prog=$1 out plt_line addr
  capture out "$SYMSCAN" --synthetic "$prog"
  plt_line=$(echo "$out" | grep ' printf@plt$' || true)
  [ -n "$plt_line" ] || fail "$prog: no printf@plt in
$out"
  expect_contains "$prog: still the undefined dynamic reference" "U printf" "$out"
  expect_contains "$prog: an entry for every PLT relocation" " __cxa_finalize@plt" "$out"
  addr=$(echo "$plt_line" | awk '{ sub(/^0+/, "", $1); print $1 }')
  expect_contains "$prog: main calls printf@plt" "$addr" "$(call_targets "$prog")"
  capture out "$SYMSCAN" "$prog"
  expect_not_contains "$prog: only with --synthetic" "@plt" "$out"
}

for linker in quarn lld; do
  if [ $linker = quarn ]; then how=(--ld-path="$QUARN"); else how=(-fuse-ld=lld); fi
  clang --target=$ARM_TRIPLE -mfloat-abi=hard -O2 "${how[@]}" inlined.c -o arm-$linker \
    || fail "could not link arm-$linker"
  capture out run_arm ./arm-$linker
  expect_eq "arm-$linker runs" 296 "$out"
  check_plt arm-$linker
  clang -O2 "${how[@]}" inlined.c -o x64-$linker || fail "could not link x64-$linker"
  capture out ./x64-$linker
  expect_eq "x64-$linker runs" 296 "$out"
  check_plt x64-$linker
done

# AArch64, linked by ld.lld (quarn has no AArch64 backend yet).
clang --target=aarch64-linux-gnu -O2 -fuse-ld=lld inlined.c -o a64-lld \
  || fail "could not link a64-lld"
check_plt a64-lld

# -D lists them with the dynamic symbols; objects have none.
capture out "$SYMSCAN" -D --synthetic arm-quarn
expect_contains "with the dynamic table" " printf@plt" "$out"
compile_arm arm.o inlined.c
capture out "$SYMSCAN" --synthetic arm.o
expect_not_contains "no PLT in an object" "@plt" "$out"
