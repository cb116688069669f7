# An object of more than 65280 sections keeps its section count in header 0
# and the section of each symbol past 0xfeff in .symtab_shndx. Such an
# object links into a program that runs (directly, through the compiler
# driver, and with --gc-sections) without a word about symbol values;
# quarn's own -r output of it carries the extended count and table, reads
# back with llvm-readelf, and links again into the same program.
source "$QUARN_E2E_LIB"

require_tools qemu-arm llvm-readelf
require_dirs "$ARM_SYSROOT/lib"
[ -n "$ARM_GCC_DIR" ] || fail "no armhf gcc directory"

# Per unit: a text section of three functions (the last two at non-zero
# values), two data sections, a bss and a rodata section, unwind entries and
# relocation sections: eight sections, the data and bss ones last in the
# object, so that their symbols are the ones with extended indexes. The
# sizes of .data.q* differ, so that a symbol read against the header at
# 0xffff instead of its own looks like it lies past its section.
units=11000
last=$((units - 1))
# gen_units FROM TO: the C of units FROM to TO - 1.
gen_units() {
  local i
  for ((i = $1; i < $2; ++i)); do
    printf 'static int s%d[2] = {%d, 1};\nstatic int z%d;\nconst int r%d = %d;\n' \
      $i $i $i $i $((i % 5))
    printf '__attribute__((section(".data.q%d"))) int a%d[%d] = {%d};\n' $i $i $((i % 7 + 1)) $i
    printf '__attribute__((section(".data.q%d"))) int b%d = 3;\n' $i $i
    printf '__attribute__((section(".text.p%d"))) static int f%d(int x) { return x + s%d[1] + z%d++; }\n' \
      $i $i $i $i
    printf '__attribute__((section(".text.p%d"))) int g%d(int x) { return x * b%d + r%d; }\n' \
      $i $i $i $i
    printf '__attribute__((section(".text.p%d"))) int h%d(int x) { return f%d(x) + g%d(s%d[0] + a%d[0]); }\n' \
      $i $i $i $i $i $i
  done
}
gen_units 0 $units > big.c
# A small object after the big one: in a -r output of both, all of its
# sections, code and unwind entries too, have indexes from 0xff00 on.
tail=$((units + 50))
# Both it and main.c define k in a COMDAT group, so that in the -r output
# the group, its member and its signature symbol all have high indexes and
# the link that follows still keeps one copy.
comdat='__asm__(".section .text.k,\"axG\",%progbits,k,comdat\n"
        ".globl k\n.type k,%function\nk:\n  mov r0, #7\n  bx lr\n.text\n");'
{ gen_units $units $((tail + 1)); echo "$comdat"; } > tail.c
write_file main.c <<C
#include <stdio.h>
$comdat
int h0(int), h1(int), h$last(int), h$tail(int), k(void);
int main(void) {
  int first = h$last(1);
  printf("%d %d %d %d %d %d\n", h0(1), h1(1), first, h$last(1), h$tail(1), k());
  return 0;
}
C
# h(1) = f(1) + g(s[0] + a[0]) = (1 + 1 + calls so far) + 2i * 3 + i % 5.
h_of() { echo $((2 + $2 + 6 * $1 + $1 % 5)); }
expected="$(h_of 0 0) $(h_of 1 0) $(h_of $last 0) $(h_of $last 1) $(h_of $tail 0) 7"

clang --target=$ARM_TRIPLE -mfloat-abi=hard -O0 -fdata-sections -c big.c tail.c main.c \
  || fail "clang could not compile the sources"

# section_count FILE: the real count llvm-readelf gives beside e_shnum 0.
section_count() {
  local header
  capture header llvm-readelf -h "$1"
  sed -n 's/^ *Number of section headers: *0 (\([0-9]*\))$/\1/p' <<< "$header"
}
in_count=$(section_count big.o)
[ -n "$in_count" ] && [ "$in_count" -gt 65280 ] \
  || fail "big.o does not use the extended section count: [$in_count]"

lib=$ARM_SYSROOT/lib
cflags=(--target=$ARM_TRIPLE -mfloat-abi=hard --ld-path="$QUARN")

# expect_runs WHAT EXE: EXE prints the expected line.
expect_runs() {
  local what=$1 exe=$2 out
  capture out run_arm "./$exe"
  expect_eq "$what: output" "$expected" "$out"
}

run_capture link "$QUARN" -dynamic-linker /lib/ld-linux-armhf.so.3 -o direct \
  "$lib/crt1.o" "$lib/crti.o" "$ARM_GCC_DIR/crtbegin.o" main.o big.o tail.o \
  -L"$lib" -lc "$ARM_GCC_DIR/crtend.o" "$lib/crtn.o"
expect_eq "direct link status ($link_err)" 0 "$link_status"
expect_eq "direct link messages" "" "$link_err"
expect_runs "direct link" direct

run_capture link clang "${cflags[@]}" main.o big.o tail.o -o driver
expect_eq "driver link status ($link_err)" 0 "$link_status"
expect_eq "driver link messages" "" "$link_err"
expect_runs "driver link" driver

# Collection follows relocations to symbols whose sections are known only
# from the extended table: the last unit's data stays, its neighbour's goes.
run_capture link clang "${cflags[@]}" main.o big.o tail.o -o collected \
  -Wl,--gc-sections -Wl,--print-gc-sections
expect_eq "gc link status ($link_err)" 0 "$link_status"
expect_runs "gc link" collected
expect_contains "gc of an unused unit's data" "'.data.q$((last - 1))'" "$link_err"
expect_not_contains "gc keeps the used data" "'.data.q$last'" "$link_err"
expect_not_contains "gc keeps the used bss" "'.bss.z$last'" "$link_err"

# --- quarn -r: count in header 0, .symtab_shndx, symbols in high sections
run_capture relink "$QUARN" -r big.o tail.o -o combined.o
expect_eq "-r status ($relink_err)" 0 "$relink_status"
expect_eq "-r messages" "" "$relink_err"
out_count=$(section_count combined.o)
[ -n "$out_count" ] && [ "$out_count" -gt 65280 ] \
  || fail "the -r output does not use the extended section count: [$out_count]"
capture header llvm-readelf -h combined.o
expect_contains "-r section-name index" "string table index: 65535 (" "$header"

capture dump llvm-readelf -S -s --wide combined.o
# Section index -> name; every symbol in a section from 0xff00 on must be
# in its own unit's section: a section symbol names it, zN is in .bss.zN,
# sN in .data.sN, aN and bN in .data.qN, fN, gN and hN in .text.pN.
checked=$(awk '
  /SYMTAB SECTION INDICES/ { shndx = 1 }
  /^ *\[ *[0-9]+\]/ { line = $0; sub(/^ *\[ */, "", line); idx = line + 0
                      sub(/^[0-9]+\] */, "", line); split(line, w, " "); name[idx] = w[1]; next }
  NF == 8 && $7 ~ /^[0-9]+$/ && $7 >= 65280 && $8 !~ /^\$/ {
    sec = name[$7 + 0]; unit = substr($8, 2); n++
    if ($4 == "SECTION") { ok = sec == $8; nsec++ }
    else if ($8 ~ /^[ab]/) ok = sec == ".data.q" unit
    else if ($8 ~ /^[fgh]/) ok = sec == ".text.p" unit
    else ok = sec ~ ("\\." $8 "$")
    if (!ok) bad = bad " " $8 "@" sec
  }
  END { if (!shndx) print "no .symtab_shndx"; else if (bad != "") print "wrong:" bad; else print n, nsec + 0 }
' <<< "$dump")
[[ "$checked" =~ ^[0-9]+\ [0-9]+$ ]] || fail "-r output symbols: $checked"
read -r high_symbols high_section_symbols <<< "$checked"
# zN of the big object's last units, everything of the small one, and the
# section symbols its unwind entries are relocated against.
[ "$high_symbols" -gt 1000 ] && [ "$high_section_symbols" -gt 0 ] \
  || fail "-r output: too few symbols in sections from 0xff00 on: $checked"
expect_contains "-r output keeps the last unit's bss symbol" " z$last" "$dump"

capture groups llvm-readelf -g combined.o
group_line=$(grep "\[k\]" <<< "$groups") || fail "-r output lacks group k: $groups"
[[ "$group_line" =~ \[\ *([0-9]+)\] ]] && [ "${BASH_REMATCH[1]}" -ge 65280 ] \
  || fail "group k is not past 0xfeff: $group_line"
expect_contains "-r output group member" ".text.k" "$groups"

run_capture link clang "${cflags[@]}" main.o combined.o -o from_r
expect_eq "link of the -r output status ($link_err)" 0 "$link_status"
expect_eq "link of the -r output messages" "" "$link_err"
expect_runs "link of the -r output" from_r
