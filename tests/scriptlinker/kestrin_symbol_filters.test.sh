# The options that thin the symbol table (-s, -x, -X, --discard-none,
# --retain-symbols-file), --print-gc-sections and --spare-dynamic-tags take
# effect in a PIE linked through the compiler driver, and the program still
# runs; the options kestrin cannot carry out stop the link with a message.
source "$QUARN_E2E_LIB"
source "$QUARN_SOURCE_DIR/tests/scriptlinker/kestrin-arm-common.sh"

write_file prog.c <<'SRC'
#include <stdio.h>
int tempf(int);
int visible_global = 4;
__attribute__((noinline)) static int helper(int x) { return x * visible_global; }
void unused_function(void) { puts("never"); }
int main(void) { printf("%d\n", helper(tempf(3))); return 0; }
SRC
write_file temp.s <<'ASM'
        .text
        .global tempf
        .type   tempf, %function
tempf:
.Ltemp_label:
        add     r0, r0, #1
        bx      lr
ASM
# -L keeps the assembler's temporary label in the object, for -X to drop.
compile_arm prog.o prog.c -ffunction-sections -Wa,-L
compile_arm temp.o temp.s -Wa,-L

# link NAME FLAGS...: NAME linked by kestrin through the driver; it must run
# and print 16.
link() {
  local name=$1
  shift
  run_capture l clang --target=$ARM_TRIPLE -mfloat-abi=hard --ld-path="$KESTRIN" prog.o temp.o \
    "$@" -o "$name"
  expect_eq "$name: kestrin links" "0 " "$l_status $l_err"
  run_capture run run_arm "./$name"
  expect_eq "$name output" "16" "$run_out"
}

# symbols_of NAME: the names of NAME's symbol table, one a line.
symbols_of() {
  capture syms llvm-nm -a "$1"
}

# The driver passes -X: temporaries go, other locals stay; --discard-none
# after it keeps the temporaries too.
link plain.k
symbols_of plain.k
expect_contains "plain keeps the static function" " t helper" "$syms"
expect_contains "plain keeps globals" " D visible_global" "$syms"
expect_not_contains "-X drops temporaries" ".Ltemp_label" "$syms"
link none.k -Wl,--discard-none
symbols_of none.k
expect_contains "--discard-none keeps temporaries" ".Ltemp_label" "$syms"

# -x: no local symbol but the section symbols; globals stay.
link all.k -Wl,-x
symbols_of all.k
expect_not_contains "-x drops locals" " t helper" "$syms"
expect_not_contains "-x drops temporaries" ".Ltemp_label" "$syms"
expect_contains "-x keeps globals" " T main" "$syms"

# -s: no symbol table and no string table at all.
link stripped.k -s
capture sections llvm-readelf -S stripped.k
expect_not_contains "-s: no .symtab" ".symtab" "$sections"
expect_not_contains "-s: no .strtab" ".strtab" "$sections"
expect_contains "-s keeps the dynamic symbols" ".dynsym" "$sections"

# --retain-symbols-file: exactly the listed names, local or global.
printf 'main\nhelper\n' > keep.txt
link kept.k -Wl,--retain-symbols-file=keep.txt
capture kept_names llvm-nm -a --format=just-symbols kept.k
expect_eq "--retain-symbols-file keeps the listed names" "helper
main" "$(printf '%s\n' "$kept_names" | grep -v '^$' | sort)"

# In a relocatable output the filters spare what the relocations name: the
# object keeps printf and tempf unlisted, drops the unreferenced global,
# and still links into a working program.
run_capture part "$KESTRIN" -r -x --retain-symbols-file=keep.txt prog.o temp.o -o part.o
expect_eq "-r --retain-symbols-file" "0 " "$part_status $part_err"
capture part_names llvm-nm part.o
expect_contains "-r keeps the relocations' printf" " U printf" "$part_names"
expect_contains "-r keeps the relocations' tempf" " T tempf" "$part_names"
expect_not_contains "-r drops what no relocation names" "unused_function" "$part_names"
run_capture l clang --target=$ARM_TRIPLE -mfloat-abi=hard --ld-path="$KESTRIN" part.o -o part.k
expect_eq "part.o links" "0 " "$l_status $l_err"
run_capture run run_arm ./part.k
expect_eq "part.k output" "16" "$run_out"

# --print-gc-sections names what --gc-sections dropped, and only that.
run_capture gc clang --target=$ARM_TRIPLE -mfloat-abi=hard --ld-path="$KESTRIN" prog.o temp.o \
  -Wl,--gc-sections -Wl,--print-gc-sections -o gc.k
expect_eq "gc link" "0" "$gc_status"
expect_contains "--print-gc-sections" \
  ": removing unused section '.text.unused_function' in file 'prog.o'" "$gc_err"
expect_not_contains "--print-gc-sections keeps main" ".text.main'" "$gc_err"
run_capture run run_arm ./gc.k
expect_eq "gc.k output" "16" "$run_out"

# --spare-dynamic-tags: each spare tag is one more two-word slot in .dynamic.
dynamic_size() {
  capture dyn llvm-objdump -h "$1"
  echo $(( 16#$(printf '%s\n' "$dyn" | awk '$2 == ".dynamic" { print $3 }') ))
}
link spare0.k -Wl,--spare-dynamic-tags=0
link spare7.k -Wl,--spare-dynamic-tags=7
expect_eq "--spare-dynamic-tags adds 7 slots" "56" \
  "$(( $(dynamic_size spare7.k) - $(dynamic_size spare0.k) ))"

# Options kestrin cannot carry out are refused, not ignored.
for option in -q --emit-relocs --default-symver --no-undefined-version --no-strip-discarded; do
  run_capture refused "$KESTRIN" -pie prog.o temp.o "$option" -o refused.k
  expect_eq "$option status" "1" "$refused_status"
  expect_contains "$option message" "is not supported" "$refused_err"
  [ ! -e refused.k ] || fail "$option left an output"
done
expect_contains "-q names the option" "kestrin: --emit-relocs is not supported" "$(
  "$KESTRIN" -q prog.o -o refused.k 2>&1)"

exit 0
