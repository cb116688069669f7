# Merged strings from many inputs, linked on one thread and on several, with
# input files kept mapped and without: the outputs (build-ids included) must
# be byte-identical, the program must run with one copy of each shared
# literal, and the debug information, whose names are offsets into the
# merged .debug_str, must still name every function right.
#
# 24 C units built with -g. Each returns a literal that every unit shares,
# one that ends the shared one (a tail that -O2 merges into it) and one of
# its own, so .rodata and .debug_str get many duplicate strings at many
# input offsets.
source "$QUARN_E2E_LIB"

n=24
for ((i = 0; i < n; i++)); do
  cat > u$i.c <<C
const char *shared_u$i(void) { return "a literal every unit shares"; }
const char *tail_u$i(void) { return "unit shares"; }
const char *own_u$i(void) { return "own string of unit $i"; }
C
  echo "u$i.c"
done > units.txt
{
  echo '#include <stdio.h>'
  for ((i = 0; i < n; i++)); do
    echo "const char *shared_u$i(void); const char *tail_u$i(void); const char *own_u$i(void);"
  done
  echo 'int main(void)'
  echo '{'
  echo '  int same = 0;'
  for ((i = 0; i < n; i++)); do
    echo "  same += shared_u$i() == shared_u0();"
    echo "  puts(own_u$i());"
  done
  echo '  printf("%d %s|%s\n", same, shared_u7(), tail_u5());'
  echo '  return 0;'
  echo '}'
} > main.c

xargs -P "$(nproc)" -L 1 sh -c \
  'clang --target='"$ARM_TRIPLE"' -mfloat-abi=hard -O1 -g -fPIE -c "$0" -o "${0%.c}.o"' \
  < units.txt || fail "clang could not compile the units"
compile_arm main.o main.c -g -fPIE
objs=(main.o)
for ((i = 0; i < n; i++)); do objs+=(u$i.o); done

expected=""
for ((i = 0; i < n; i++)); do expected+="own string of unit $i"$'\n'; done
expected+="$n a literal every unit shares|unit shares"

crt=(-dynamic-linker /lib/ld-linux-armhf.so.3 -pie
     "$ARM_SYSROOT/lib/Scrt1.o" "$ARM_SYSROOT/lib/crti.o" "$ARM_GCC_DIR/crtbeginS.o")
crt_end=(-L"$ARM_GCC_DIR" -L"$ARM_SYSROOT/lib" -lc -lgcc "$ARM_GCC_DIR/crtendS.o"
         "$ARM_SYSROOT/lib/crtn.o")

# link OUT FLAGS...: links the program directly with quarn.
link() {
  local out=$1
  shift
  run_capture link "$QUARN" "$@" "${crt[@]}" "${objs[@]}" "${crt_end[@]}" -o "$out"
  expect_eq "link $*: status" 0 "$link_status"
  expect_eq "link $*: messages" "" "$link_err"
}

# The names of the functions that the debug information defines (those with
# code), sorted.
debug_names() {
  llvm-dwarfdump --debug-info "$1" | awk '
    function flush() { if (in_sub && code && name != "") print name; in_sub = 0 }
    /DW_TAG_/ { flush() }
    /DW_TAG_subprogram/ { in_sub = 1; code = 0; name = ""; next }
    in_sub && /DW_AT_low_pc/ { code = 1 }
    in_sub && /DW_AT_name/ { match($0, /"[^"]*"/); name = substr($0, RSTART + 1, RLENGTH - 2) }
    END { flush() }' |
    sort
}
expected_names=$( { echo main; for ((i = 0; i < n; i++)); do
                      echo shared_u$i; echo tail_u$i; echo own_u$i; done; } | sort)

for opt in -O1 -O2; do
  for id in sha1 tree; do
    base=one$opt-$id
    link $base $opt --build-id=$id --build-id-min-file-size-for-treehash=0 \
      --build-id-chunk-size-for-treehash=4096
    run_capture run run_arm ./$base
    expect_eq "$base: status" 0 "$run_status"
    expect_eq "$base: output" "$expected" "$run_out"
    expect_eq "$base: copies of the shared literal" 1 \
      "$(grep -a -o 'a literal every unit shares' $base | wc -l)"
    expect_eq "$base: debug names" "$expected_names" "$(debug_names $base)"
    # Without kept mappings the pool copies every string instead of pointing
    # into the inputs: the bytes written must not change.
    for flags in "--threads" "--threads --thread-count=3" "--thread-count=8" \
                 "--no-keep-files-mapped" "--threads --no-keep-files-mapped"; do
      # shellcheck disable=SC2086
      link threaded $opt --build-id=$id --build-id-min-file-size-for-treehash=0 \
        --build-id-chunk-size-for-treehash=4096 $flags
      cmp -s $base threaded || fail "$base, $flags: output differs from the single-threaded one"
    done
  done
  # Only -O2 merges a tail into the string that it ends.
  if [ $opt = -O2 ]; then
    [ "$(grep -a -o 'unit shares' $base | wc -l)" -eq 1 ] || fail "-O2 kept a separate tail"
  fi
done

# The same through the compiler driver, threaded.
run_capture cc clang --target=$ARM_TRIPLE -mfloat-abi=hard -pie --ld-path="$QUARN" \
  -Wl,--threads "${objs[@]}" -o cc-threaded
expect_eq "driver link: status" 0 "$cc_status"
run_capture run run_arm ./cc-threaded
expect_eq "driver-linked output" "$expected" "$run_out"
expect_eq "driver-linked debug names" "$expected_names" "$(debug_names cc-threaded)"

# Collection and folding lay the objects out again once they know what
# stays; the strings of the merged sections kept are pooled beside that
# pass. A unit that only unused code needs loses its literals to
# collection, while .debug_str keeps every name; on every thread count the
# bytes are the same, and the uncollected strings are those of the plain
# link.
cat > dead.c <<'C'
const char *dead_code(void) { return "a literal only dead code uses"; }
C
compile_arm dead.o dead.c -g -O1 -fPIE
objs=(main.o dead.o)
for ((i = 0; i < n; i++)); do objs+=(u$i.o); done
link kept -O2
for mode in --gc-sections --icf=all "--gc-sections --icf=all"; do
  # shellcheck disable=SC2086
  link collected $mode -O2
  run_capture run run_arm ./collected
  expect_eq "$mode: output" "$expected" "$run_out"
  expect_eq "$mode: debug strings" "$(llvm-readelf -p .debug_str kept)" \
    "$(llvm-readelf -p .debug_str collected)"
  expect_eq "$mode: debug names" "$(debug_names kept)" "$(debug_names collected)"
  if [[ $mode == *gc* ]]; then
    expect_eq "$mode: literal of collected code" 0 \
      "$(grep -a -c 'a literal only dead code uses' collected)"
  fi
  expect_eq "$mode: copies of the shared literal" 1 \
    "$(grep -a -o 'a literal every unit shares' collected | wc -l)"
  for flags in "--threads" "--thread-count=3" "--threads --no-keep-files-mapped"; do
    # shellcheck disable=SC2086
    link collected-threaded $mode -O2 $flags
    cmp -s collected collected-threaded || fail "$mode, $flags: output differs from one thread's"
  done
done
expect_eq "without collection: literal of unused code" 1 \
  "$(grep -a -c 'a literal only dead code uses' kept)"

# Compressed debug sections: their strings are expanded into buffers that go
# once each object is laid out, while the pooling may run later, beside the
# chain of inputs. One more unit makes its .debug_str large enough to be
# compressed. The merged .debug_str must hold the same strings, in the same
# order, as from the plain inputs, on one thread and on several.
{
  echo 'const char *big(void)'
  echo '{'
  for ((i = 0; i < 40; i++)); do echo "  volatile int a_rather_long_local_name_number_$i = $i;"; done
  echo '  return "big";'
  echo '}'
} > big.c
compile_arm big.o big.c -g -O0 -fPIE
compile_arm big-z.o big.c -g -O0 -fPIE -gz=zlib
compile_arm main-z.o main.c -g -fPIE -gz=zlib
if [[ $(llvm-readelf -S big-z.o) != *" .debug_str "*" MSC "* ]]; then
  e2e_skip "this clang does not compress .debug_str (-gz=zlib)"
fi
zobjs=(main-z.o big-z.o)
plain_objs=(main.o big.o)
for ((i = 0; i < n; i++)); do
  clang --target=$ARM_TRIPLE -mfloat-abi=hard -O1 -g -gz=zlib -fPIE -c u$i.c -o u$i-z.o ||
    fail "clang could not compile u$i.c compressed"
  zobjs+=(u$i-z.o)
  plain_objs+=(u$i.o)
done
objs=("${plain_objs[@]}")
link plain
objs=("${zobjs[@]}")
link zone
expect_eq "compressed inputs: merged strings" "$(llvm-readelf -p .debug_str plain)" \
  "$(llvm-readelf -p .debug_str zone)"
expect_eq "compressed inputs: debug names" "$( { echo big; echo "$expected_names"; } | sort)" \
  "$(debug_names zone)"
for flags in "--threads" "--thread-count=3" "--threads --no-keep-files-mapped"; do
  # shellcheck disable=SC2086
  link zthreaded $flags
  cmp -s zone zthreaded || fail "compressed inputs, $flags: output differs from one thread's"
done
# Collection expands them again for its second layout pass.
link zcollected --gc-sections
expect_eq "compressed inputs, collected: merged strings" "$(llvm-readelf -p .debug_str plain)" \
  "$(llvm-readelf -p .debug_str zcollected)"
for flags in "--threads" "--threads --no-keep-files-mapped"; do
  # shellcheck disable=SC2086
  link zcollected-threaded --gc-sections $flags
  cmp -s zcollected zcollected-threaded ||
    fail "compressed inputs, collected, $flags: output differs from one thread's"
done
