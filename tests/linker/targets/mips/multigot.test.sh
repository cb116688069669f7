# A shared object whose GOT needs more words than one gp can reach becomes
# a multi-GOT library: four objects of 5000 GOT words each share a primary
# GOT three at a time, the fourth gets a secondary GOT whose words the
# dynamic loader relocates. The dynamic tags, the dynamic symbol order and
# the primary GOT agree, and a program calls into every object and so
# through every GOT. One object that alone needs more than 64 KiB of GOT is
# an error.
source "$QUARN_E2E_LIB"
source "$QUARN_SOURCE_DIR/tests/linker/targets/mips/mips-got-check.sh"
require_tools qemu-mipsel
require_dirs /usr/mipsel-linux-gnu/lib

triple=mipsel-linux-gnu

# make_part NAME COUNT: COUNT hidden variables, each reached through a GOT
# word of its own, summed by sum_NAME, which then calls helper through the
# GOT of its object.
make_part() {
  local name=$1 count=$2 i
  {
    echo "int helper(int x);"
    for ((i = 0; i < count; ++i)); do
      echo "__attribute__((visibility(\"hidden\"))) int ${name}_$i = $i;"
    done
    echo "int sum_$name(void) { int s = 0;"
    for ((i = 0; i < count; ++i)); do
      echo "  s += *(volatile int*)&${name}_$i;"
    done
    echo "  return helper(s); }"
  } > "$name.c"
  compile_for "$triple" "$name.o" "$name.c" -O1 -fPIC
}

for part in a b c d; do
  make_part "$part" 5000
done
write_file helper.c <<'EOF2'
int helper(int x) { return x + 1; }
EOF2
compile_for "$triple" helper.o helper.c -O1 -fPIC
write_file main.c <<'EOF2'
#include <stdio.h>
int sum_a(void);
int sum_b(void);
int sum_c(void);
int sum_d(void);
int main(void) {
  int expect = 4999 * 5000 / 2 + 1;
  int ok = sum_a() == expect && sum_b() == expect && sum_c() == expect && sum_d() == expect;
  puts(ok ? "all GOTs ok" : "wrong");
  return !ok;
}
EOF2
compile_for "$triple" main.o main.c -O1 -fPIC

run_capture link "$QUARN" -shared -o libmulti.so helper.o a.o b.o c.o d.o
expect_eq "library link status ($link_err)" 0 "$link_status"

# More than one gp's reach of GOT, so split.
capture sections llvm-readelf -S libmulti.so
got_size=$(awk '$2 == ".got" { print $6 }' <<< "$sections")
[ -n "$got_size" ] || fail "no .got"
(( 0x$got_size > 65519 )) || fail ".got of 0x$got_size bytes should need several GOTs"
check_mips_got "multi-GOT library" libmulti.so
capture tags llvm-readelf -d libmulti.so
local_gotno=$(awk '/MIPS_LOCAL_GOTNO/ { print $3 }' <<< "$tags")
(( local_gotno < 16380 )) || fail "primary GOT of $local_gotno local words is out of reach"
# The secondary GOT's words are relocated by the dynamic loader.
capture relocs llvm-readelf -r libmulti.so
(( $(grep -c R_MIPS_REL32 <<< "$relocs") >= 5000 )) || fail "secondary GOT words not relocated"
expect_contains "secondary entry of helper" "R_MIPS_REL32" "$(grep 'helper$' <<< "$relocs")"

run_capture link clang --target="$triple" --ld-path="$QUARN" -o prog main.o -L. -lmulti
expect_eq "program link status ($link_err)" 0 "$link_status"
run_capture run qemu-mipsel -L /usr/mipsel-linux-gnu -E LD_LIBRARY_PATH=. ./prog
expect_eq "exit status ($run_err)" 0 "$run_status"
expect_eq "output" "all GOTs ok" "$run_out"

# Relocated by four threads at once, which share the GOTs' page entries.
mkdir threaded
run_capture link "$QUARN" --threads --thread-count 4 -shared -o threaded/libmulti.so \
  helper.o a.o b.o c.o d.o
expect_eq "threaded library link status ($link_err)" 0 "$link_status"
check_mips_got "threaded multi-GOT library" threaded/libmulti.so
run_capture run qemu-mipsel -L /usr/mipsel-linux-gnu -E LD_LIBRARY_PATH=threaded ./prog
expect_eq "threaded: exit status ($run_err)" 0 "$run_status"
expect_eq "threaded: output" "all GOTs ok" "$run_out"

# One object beyond any split.
make_part big 17000
run_capture link "$QUARN" -shared -o libbig.so helper.o big.o
expect_eq "oversized GOT fails" 1 "$link_status"
expect_contains "oversized GOT message" \
  "big.o: GOT of 68012 bytes is out of reach of a 16-bit offset from gp" "$link_err"

# The split boundary: two objects whose hidden symbols take one local GOT
# word each. 16379 words in all (65516 bytes) stay one GOT; 16380 words
# (65520 bytes) split, the second object getting a secondary GOT.
# asm_part NAME FIRST COUNT: COUNT hidden symbols reached by GOT16.
asm_part() {
  local name=$1 first=$2 count=$3 i
  {
    echo "  .abicalls"
    echo "  .text"
    echo "  .globl f_$name"
    echo "  .ent f_$name"
    echo "f_$name:"
    for ((i = first; i < first + count; ++i)); do
      echo "  lw \$2, %got(v_$i)(\$gp)"
    done
    echo "  jr \$ra"
    echo "  .end f_$name"
    echo "  .data"
    for ((i = first; i < first + count; ++i)); do
      echo "  .hidden v_$i"
      echo "  .globl v_$i"
      echo "v_$i: .word $i"
    done
  } > "$name.s"
  compile_for "$triple" "$name.o" "$name.s"
}
asm_part first 0 8000
asm_part fits 8000 8377
asm_part splits 8000 8378
for case in "fits 16379" "splits 8002"; do
  read -r second local_gotno <<< "$case"
  run_capture link "$QUARN" -shared -o "lib$second.so" first.o "$second.o"
  expect_eq "$second: link status ($link_err)" 0 "$link_status"
  capture tags llvm-readelf -d "lib$second.so"
  expect_eq "$second: DT_MIPS_LOCAL_GOTNO" "$local_gotno" \
    "$(awk '/MIPS_LOCAL_GOTNO/ { print $3 }' <<< "$tags")"
  check_mips_got "$second" "lib$second.so"
done
capture relocs llvm-readelf -r libfits.so
expect_not_contains "one GOT needs no relocated words" "R_MIPS_REL32" "$relocs"
capture relocs llvm-readelf -r libsplits.so
expect_eq "each secondary word relocated" 8378 "$(grep -c R_MIPS_REL32 <<< "$relocs" || true)"
