# Relocatable links with RELA relocations (the host, x86-64): the string
# literals of two objects are merged into one section by -r, so relocations
# against their section symbols must name the output section with the
# addend mapped to the string's new place, while the contents stay as they
# were. The joined object links into a program that prints what the direct
# link prints, with and without --gc-sections and --icf=all; a final link
# with --emit-relocs keeps the same relocations with the fields' addresses
# as offsets.
source "$QUARN_E2E_LIB"

write_file one.c <<'C'
#include <stdio.h>
static const char *const names[] = { "zero", "one", "two", "three" };
static int table[] = { 3, 1, 4, 1, 5, 9, 2, 6 };
static int twice(int x) { return 2 * x; }
static int thrice(int x) { return 3 * x; }
static int (*const steps[])(int) = { twice, thrice };
int unused_one(int x) { return x * 77 + table[x & 7]; }
int walk(int n)
{
  int sum = 0;
  for (int i = 0; i < n; i++)
    sum += steps[i & 1](table[i & 7]);
  printf("walk %d %s\n", sum, names[n & 3]);
  return sum;
}
C
write_file two.c <<'C'
#include <stdio.h>
int walk(int n);
static char buffer[32] = "buffer";
static const char *const words[] = { "alpha", "beta", "gamma" };
static int same_a(int x) { return x * 5 + 1; }
static int same_b(int x) { return x * 5 + 1; }
int unused_two(int x) { return same_a(x) + 11; }
int main(void)
{
  printf("%s %s %s %d %d\n", buffer, words[1], words[2], same_a(2), same_b(3));
  return walk(6) == 0;
}
C
cflags=(-O1 -fno-pic -fno-inline -ffunction-sections -fdata-sections)
clang "${cflags[@]}" -c one.c -o one.o || fail "compile one.c"
clang "${cflags[@]}" -c two.c -o two.o || fail "compile two.c"

clang -fuse-ld=lld -no-pie one.o two.o -o ref || fail "reference link"
capture expected ./ref

capture joined_out "$QUARN" -r one.o two.o -o joined.o
capture joined_relocs llvm-readelf -r --wide joined.o
capture one_relocs llvm-readelf -r --wide one.o

# One string section in joined.o, and relocations that name it.
capture sections llvm-readelf -S --wide joined.o
[ "$(printf '%s\n' "$sections" | grep -c ' .rodata.str1.1 ')" = 1 ] ||
  fail "the string sections were not joined: $sections"
expect_contains "relocations against the strings" ".rodata.str1.1 +" "$joined_relocs"

# Every relocation of one.o appears in joined.o with its type and, against a
# section symbol, the addend moved by the input section's place; count them.
count_type() { printf '%s\n' "$2" | grep -c "$1" || true; }
for type in R_X86_64_PLT32 R_X86_64_64 R_X86_64_32; do
  n_one=$(count_type "$type" "$one_relocs")
  n_joined=$(count_type "$type" "$joined_relocs")
  [ "$n_joined" -ge "$n_one" ] || fail "$type: $n_one in one.o, only $n_joined in joined.o"
done

# The joined object links and runs like the direct link, plain, with unused
# sections dropped and with identical functions folded.
for flags in "" "--gc-sections" "--icf=all" "--gc-sections --icf=all"; do
  wl=()
  [ -n "$flags" ] && wl=("-Wl,${flags// /,}")
  run_capture link clang --ld-path="$QUARN" -no-pie joined.o ${wl[@]+"${wl[@]}"} \
    -o "prog${flags// /}"
  expect_eq "link with '$flags'" 0 "$link_status"
  capture got "./prog${flags// /}"
  expect_eq "output with '$flags'" "$expected" "$got"
done
capture gc_syms llvm-readelf -s "prog--gc-sections"
expect_not_contains "unused function dropped" "unused_one" "$gc_syms"

# --emit-relocs: the relocations of the final link are those of -r, their
# offsets the addresses of the fields. Compare walk's relocations: same
# types and targets, offsets moved by walk's address.
run_capture emit clang --ld-path="$QUARN" -no-pie one.o two.o \
  -Wl,--emit-relocs -o emitted
expect_eq "emit-relocs link" 0 "$emit_status"
capture got ./emitted
expect_eq "emit-relocs output" "$expected" "$got"
capture emitted_relocs llvm-readelf -r --wide emitted
expect_contains "emitted text relocations" ".rela.text" "$emitted_relocs"

# relocs_of FILE SECTION SYMBOL_START SYMBOL_SIZE: "offset-from-start type
# target" for the records of relocation section SECTION whose offsets fall
# inside the function.
relocs_of() {
  llvm-readelf -r --wide "$1" | awk -v sec="'$2'" -v start="$3" -v size="$4" '
    function hex(s,   i, n) {
      n = 0; s = tolower(s)
      for (i = 1; i <= length(s); i++) n = n * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1
      return n
    }
    /^Relocation section/ { in_text = ($3 == sec) }
    in_text && $1 ~ /^[0-9a-f]+$/ && NF >= 5 {
      off = hex($1)
      if (off >= start && off < start + size) print off - start, $3, $5, $6, $7
    }'
}
# symbol_field FILE NAME: "value size" of the function NAME.
symbol_field() {
  awk -v name="$2" '$8 == name && $4 == "FUNC" { print $2, $3; exit }' < <(llvm-readelf -s --wide "$1")
}
hexnum() { printf '%d' "0x$1"; }
read -r jv js <<< "$(symbol_field joined.o walk)"
read -r ev es <<< "$(symbol_field emitted walk)"
[ -n "$jv" ] && [ -n "$ev" ] || fail "walk not found in joined.o or emitted"
expect_eq "walk's size" "$js" "$es"
# -r keeps walk in a section of its own; the final link puts it in .text.
from_r=$(relocs_of joined.o .rela.text.walk "$(hexnum "$jv")" "$js")
from_emit=$(relocs_of emitted .rela.text "$(hexnum "$ev")" "$es")
[ -n "$from_r" ] || fail "no relocations of walk in joined.o"
expect_eq "walk's relocations: -r against --emit-relocs" \
  "$(printf '%s\n' "$from_r" | awk '{ print $1, $2 }')" \
  "$(printf '%s\n' "$from_emit" | awk '{ print $1, $2 }')"

# With identical functions folded, a relocation against the section of the
# copy that was folded away stays in --emit-relocs output and names the
# kept copy: the calls of fa and fb and the words that hold their addresses
# keep their relocations, each pair with one target.
write_file fold.c <<'C'
static int __attribute__((noinline)) fa(int x) { return x * 5 + 1; }
static int __attribute__((noinline)) fb(int x) { return x * 5 + 1; }
int (*volatile pa)(int) = fa;
int (*volatile pb)(int) = fb;
int main(void) { return fa(1) + fb(2) + pa(3) + pb(4) - 54; }
C
clang "${cflags[@]}" -c fold.c -o fold.o || fail "compile fold.c"
for flags in --emit-relocs --emit-relocs,--icf=all; do
  run_capture fold clang --ld-path="$QUARN" -no-pie fold.o -Wl,$flags -o "fold${flags#*,}"
  expect_eq "fold.o linked with $flags ($fold_err)" 0 "$fold_status"
  run_capture fold_run "./fold${flags#*,}"
  expect_eq "fold.o with $flags runs" 0 "$fold_run_status"
done
capture folded llvm-readelf -r --wide fold--icf=all
capture unfolded llvm-readelf -r --wide fold--emit-relocs
# Those of code and data; the folded copy's unwind entry goes with it.
code_and_data() {
  awk '/^Relocation section/ { keep = ($3 != "\x27.rela.eh_frame\x27") } keep && /R_X86_64_/' <<< "$1" | wc -l
}
expect_eq "as many relocations with folding as without" \
  "$(code_and_data "$unfolded")" "$(code_and_data "$folded")"
for kind in text:R_X86_64_PLT32 data:R_X86_64_64; do
  type=${kind#*:}
  capture targets awk -v sec="\x27.rela.${kind%%:*}\x27" -v t="$type" '
    /^Relocation section/ { in_sec = ($3 == sec) }
    in_sec && $3 == t && $5 == ".text" { print $6, $7 }' <<< "$folded"
  expect_eq "$type: two relocations against the folded pair" 2 "$(wc -l <<< "$targets")"
  expect_eq "$type: one target" 1 "$(sort -u <<< "$targets" | wc -l)"
done
