# Common symbols (-fcommon) in a link with -Map: the map lists every
# allocated common in allocation order with its size and file, in fixed
# columns; a common met by a real definition gets no space; the program
# runs with the commons where the map says the common block is. Also with
# --sort-common=ascending, and with the map on standard output of a direct
# link.
source "$QUARN_E2E_LIB"

write_file main.c <<'C'
#include <stdio.h>
int counter;
char buffer[100];
double table[16];
int an_uncommonly_long_name;
int settled;
void bump(void);
int main(void)
{
  bump();
  bump();
  buffer[0] = 'x';
  table[3] = 1.5;
  an_uncommonly_long_name = 9;
  printf("%d %c %.1f %d %d\n", counter, buffer[0], table[3], an_uncommonly_long_name, settled);
  return 0;
}
C
write_file other.c <<'C'
int counter;
int settled = 7;
void bump(void) { counter++; }
C
compile_arm main.o main.c -march=armv7-a -fcommon
compile_arm other.o other.c -march=armv7-a -fcommon
expect_contains "common in main.o" " COM counter" "$(llvm-readelf -s main.o)"

# The map's common section, from its heading to the next blank line.
common_lines() {
  sed -n '/^Allocating common symbols$/,/^Discarded input sections$/p' "$1" | sed '$d'
}

expected_output="2 x 1.5 9 7"
clang_link=(clang --target=$ARM_TRIPLE -march=armv7-a -mfloat-abi=hard --ld-path="$QUARN")

run_capture link "${clang_link[@]}" main.o other.o -o prog -Wl,-Map,prog.map
expect_eq "link status ($link_err)" 0 "$link_status"
run_capture run run_arm ./prog
expect_eq "exit status ($run_err)" 0 "$run_status"
expect_eq "output" "$expected_output" "$run_out"

# Size order, largest first; equal sizes by name. A name that reaches the
# size column pushes the size to the next line.
expect_eq "common lines by size" "Allocating common symbols
Common symbol       size              file

table               0x80              main.o
buffer              0x64              main.o
an_uncommonly_long_name
                    0x4               main.o
counter             0x4               main.o" "$(common_lines prog.map)"
expect_not_contains "defined common" "settled" "$(common_lines prog.map)"

# Every common lies inside the map's common block of .bss.
block=$(grep '^ \*\* common ' prog.map) || fail "no common block in the map: $(cat prog.map)"
read -r _ _ start size <<< "$block"
symbols=$(llvm-readelf -s prog)
for name in table buffer an_uncommonly_long_name counter; do
  line=$(grep -E " $name\$" <<< "$symbols" | sed -n 1p)
  read -r _ value symsize _ _ _ shndx _ <<< "$line"
  [ $((16#$value)) -ge $((start)) ] && [ $((16#$value + symsize)) -le $((start + size)) ] \
    || fail "$name at 0x$value+$symsize outside the common block $start+$size"
done
[ $((16#$(grep -E ' table$' <<< "$symbols" | awk '{print $2}'))) -eq $((start)) ] \
  || fail "table does not start the common block at $start"

# Alignment order, smallest first.
run_capture link "${clang_link[@]}" main.o other.o -o prog-asc -Wl,-Map,prog-asc.map \
  -Wl,--sort-common=ascending
expect_eq "ascending link status ($link_err)" 0 "$link_status"
run_capture run run_arm ./prog-asc
expect_eq "ascending output" "$expected_output" "$run_out"
expect_eq "common names, ascending alignment" "buffer an_uncommonly_long_name counter table" \
  "$(common_lines prog-asc.map | awk 'NR > 3 && /^[a-z]/ {print $1}' | xargs)"

# A direct static link with the map on standard output.
lib=$ARM_SYSROOT/lib
run_capture link "$QUARN" -static -Map - -o prog-static "$lib/crt1.o" "$lib/crti.o" \
  "$ARM_GCC_DIR/crtbeginT.o" main.o other.o --start-group "$ARM_GCC_DIR/libgcc.a" \
  "$ARM_GCC_DIR/libgcc_eh.a" "$lib/libc.a" --end-group "$ARM_GCC_DIR/crtend.o" "$lib/crtn.o"
expect_eq "static link status ($link_err)" 0 "$link_status"
expect_contains "map on standard output" "table               0x80              main.o" "$link_out"
expect_contains "memory map on standard output" "Memory map" "$link_out"
run_capture run run_arm ./prog-static
expect_eq "static output" "$expected_output" "$run_out"
