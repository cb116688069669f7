# --gc-sections: C and C++ programs built with one section per function and
# datum lose what nothing reachable uses, name it with --print-gc-sections,
# and still print what they printed without collection. Roots: the entry,
# -u, --export-dynamic, the exported symbols of a shared object, KEEP in a
# script, __start_/__stop_ users; a C++ program that throws keeps the
# unwind entries of its kept functions only.
source "$QUARN_E2E_LIB"

L=$ARM_SYSROOT/lib
cflags=(-march=armv7-a -ffunction-sections -fdata-sections)

# Links with the compiler driver through quarn; extra words go to clang.
link_c() {
  local out=$1
  shift
  run_capture link clang --target=$ARM_TRIPLE -march=armv7-a -mfloat-abi=hard \
    --ld-path="$QUARN" -o "$out" "$@"
  [ "$link_status" -eq 0 ] || fail "link of $out: $link_err"
}

symbols_of() {
  local syms
  capture syms llvm-readelf -s --wide "$1"
  awk 'NF >= 8 { print $8 }' <<< "$syms" | sort -u
}

# expect_symbols FILE WORD...: +NAME must be in FILE's symbol table, -NAME not.
expect_symbols() {
  local file=$1 syms word
  shift
  syms=$(symbols_of "$file")
  for word in "$@"; do
    if [ "${word:0:1}" = + ]; then
      grep -qx -- "${word:1}" <<< "$syms" || fail "$file lacks ${word:1}"
    else
      ! grep -qx -- "${word:1}" <<< "$syms" || fail "$file still has ${word:1}"
    fi
  done
}

# --- A C program: unused functions and data go, used ones stay ------------
write_file main.c <<'C'
#include <stdio.h>
int used_data = 5;
int unused_data = 6;
const char unused_text[] = "never printed";
int used_helper(int x) { return x * used_data; }
int unused_helper(int x) { return x + unused_data; }
static int unused_cycle_b(int);
int unused_cycle_a(int x) { return x ? unused_cycle_b(x - 1) : 0; }
static int unused_cycle_b(int x) { return x ? unused_cycle_a(x - 1) : 1; }
int kept_by_u(void) { return 7; }
extern int other_used(int);
int main(void) { printf("value %d %d\n", used_helper(3), other_used(2)); return 0; }
C
write_file other.c <<'C'
int other_used(int x) { return x + 1; }
int other_unused(int x) { return x - 1; }
C
compile_arm main.o main.c "${cflags[@]}" -fno-inline
compile_arm other.o other.c "${cflags[@]}"

link_c plain main.o other.o
capture expected run_arm ./plain
expect_eq "program without collection" "value 15 3" "$expected"

link_c gc main.o other.o -Wl,--gc-sections,--print-gc-sections
printed=$link_err
run_capture run run_arm ./gc
expect_eq "program with collection" "$expected" "$run_out"
for removed in ".text.unused_helper' in file 'main.o'" ".data.unused_data' in file 'main.o'" \
               ".rodata.unused_text' in file 'main.o'" ".text.unused_cycle_a' in file 'main.o'" \
               ".text.unused_cycle_b' in file 'main.o'" ".text.other_unused' in file 'other.o'" \
               ".text.kept_by_u' in file 'main.o'"; do
  expect_contains "removal named" "quarn: removing unused section from '$removed" "$printed"
done
expect_not_contains "used code is not named" ".text.used_helper'" "$printed"
expect_not_contains "main is not named" ".text.main'" "$printed"
expect_symbols gc +main +used_helper +used_data +other_used -unused_helper -unused_data \
  -unused_text -unused_cycle_a -unused_cycle_b -other_unused -kept_by_u
expect_symbols plain +unused_helper +unused_data +other_unused
# Nothing printed without --print-gc-sections.
link_c quiet main.o other.o -Wl,--gc-sections
expect_eq "no lines without --print-gc-sections" "" "$link_err"

# -u and --export-dynamic are roots.
link_c gc_u main.o other.o -Wl,--gc-sections,-u,kept_by_u
expect_symbols gc_u +kept_by_u -unused_helper
link_c gc_export main.o other.o -Wl,--gc-sections,--export-dynamic
expect_symbols gc_export +kept_by_u +unused_helper +other_unused
run_capture run run_arm ./gc_export
expect_eq "exporting program" "$expected" "$run_out"

# The same objects, directly with quarn.
run_capture direct "$QUARN" --gc-sections -o direct --dynamic-linker /lib/ld-linux-armhf.so.3 \
  "$L/crt1.o" "$L/crti.o" "$ARM_GCC_DIR/crtbegin.o" main.o other.o "$L/libc.so.6" \
  "$L/libc_nonshared.a" "$L/ld-linux-armhf.so.3" "$ARM_GCC_DIR/libgcc.a" \
  "$ARM_GCC_DIR/crtend.o" "$L/crtn.o"
expect_eq "direct link ($direct_err)" 0 "$direct_status"
run_capture run run_arm ./direct
expect_eq "direct program" "$expected" "$run_out"
expect_symbols direct +used_helper -unused_helper

# --- __start_ and __stop_ keep the sections they bound --------------------
write_file items.c <<'C'
struct item { const char *name; int value; };
__attribute__((used, section("my_items"))) static const struct item first = { "first", 1 };
C
write_file more_items.c <<'C'
struct item { const char *name; int value; };
__attribute__((used, section("my_items"))) static const struct item second = { "second", 2 };
int unrelated(void) { return 9; }
C
write_file walk.c <<'C'
#include <stdio.h>
struct item { const char *name; int value; };
extern const struct item __start_my_items[], __stop_my_items[];
int main(void)
{
  int sum = 0, n = 0;
  for (const struct item *p = __start_my_items; p < __stop_my_items; ++p)
    sum += p->value, ++n;
  printf("%d items, sum %d\n", n, sum);
  return 0;
}
C
for f in items more_items walk; do
  compile_arm $f.o $f.c "${cflags[@]}"
done
link_c walk walk.o items.o more_items.o -Wl,--gc-sections,--print-gc-sections
expect_contains "unrelated code goes" ".text.unrelated' in file 'more_items.o'" "$link_err"
expect_not_contains "bounded sections stay" "'my_items'" "$link_err"
run_capture run run_arm ./walk
expect_eq "walk over __start_/__stop_" "2 items, sum 3" "$run_out"

# --- C++: exceptions across functions, unwind entries follow their code ----
write_file throw.cc <<'CC'
#include <cstdio>
#include <stdexcept>
__attribute__((noinline)) int deep(int x)
{
  if (x > 2)
    throw std::runtime_error("too deep");
  return x;
}
__attribute__((noinline)) int middle(int x) { return deep(x + 1) * 2; }
__attribute__((noinline)) int unused_thrower(int x)
{
  try { return deep(x); } catch (...) { return -1; }
}
int main()
{
  try {
    std::printf("%d\n", middle(0));
    std::printf("%d\n", middle(5));
  } catch (const std::exception& e) {
    std::printf("caught %s\n", e.what());
  }
  return 0;
}
CC
compile_arm throw.o throw.cc "${cflags[@]}"
run_capture link clang++ --target=$ARM_TRIPLE -march=armv7-a -mfloat-abi=hard --ld-path="$QUARN" \
  -o throw_plain throw.o
expect_eq "C++ link ($link_err)" 0 "$link_status"
capture cxx_expected run_arm ./throw_plain
expect_eq "C++ program without collection" "2
caught too deep" "$cxx_expected"
run_capture link clang++ --target=$ARM_TRIPLE -march=armv7-a -mfloat-abi=hard --ld-path="$QUARN" \
  -o throw_gc throw.o -Wl,--gc-sections,--print-gc-sections
expect_eq "C++ collected link ($link_err)" 0 "$link_status"
run_capture run run_arm ./throw_gc
expect_eq "C++ program with collection" "$cxx_expected" "$run_out"
# The closure gives the same output on any number of threads.
expect_same_on_threads throw_gc clang++ --target=$ARM_TRIPLE -march=armv7-a -mfloat-abi=hard \
  --ld-path="$QUARN" throw.o -Wl,--gc-sections,--print-gc-sections
expect_contains "unused function goes" ".text._Z14unused_throweri' in file 'throw.o'" "$link_err"
expect_contains "its unwind entry goes" ".ARM.exidx.text._Z14unused_throweri' in file 'throw.o'" \
  "$link_err"
expect_not_contains "kept function keeps its unwind entry" ".ARM.exidx.text._Z6middlei'" "$link_err"
expect_symbols throw_gc +_Z6middlei +_Z4deepi -_Z14unused_throweri
# The unwind table lost exactly the entries of removed code: one entry per
# function, so the collected table is smaller.
exidx_size() {
  local sections
  capture sections llvm-readelf -S --wide "$1"
  local hex
  hex=$(awk '$2 == ".ARM.exidx" { print $6 }' <<< "$sections")
  echo $((16#$hex))
}
[ "$(exidx_size throw_gc)" -lt "$(exidx_size throw_plain)" ] \
  || fail "the unwind table did not shrink: $(exidx_size throw_plain) -> $(exidx_size throw_gc)"

# --- A shared object: exported symbols are roots --------------------------
write_file lib.c <<'C'
int exported_fn(int x) { return x * 4; }
__attribute__((visibility("hidden"))) int hidden_unused(int x) { return x * 5; }
int exported_data = 3;
C
write_file uselib.c <<'C'
#include <stdio.h>
int exported_fn(int);
int main(void) { printf("lib says %d\n", exported_fn(10)); return 0; }
C
compile_arm lib.o lib.c "${cflags[@]}" -fPIC
compile_arm uselib.o uselib.c "${cflags[@]}"
link_c libgc.so -shared lib.o -Wl,--gc-sections,--print-gc-sections
expect_contains "hidden function goes" ".text.hidden_unused' in file 'lib.o'" "$link_err"
expect_symbols libgc.so +exported_fn +exported_data -hidden_unused
link_c uselib uselib.o ./libgc.so -Wl,--gc-sections
run_capture run run_arm -E LD_LIBRARY_PATH=. ./uselib
expect_eq "program using the collected library" "lib says 40" "$run_out"

# --- Freestanding: -e names the root, KEEP in a script keeps a section -----
write_file start.s <<'ASM'
        .syntax unified
        .arm
        .section .text.entry, "ax", %progbits
        .global entry
        .type   entry, %function
entry:  ldr     r0, =kept_word
        ldr     r0, [r0]
        mov     r7, #1
        svc     #0
        .ltorg
        .section .text.dead, "ax", %progbits
        .global dead
        .type   dead, %function
dead:   bx      lr
        .section .data.kept_word, "aw", %progbits
        .global kept_word
kept_word: .word 42
        .section .data.unused_word, "aw", %progbits
        .global unused_word
unused_word: .word 1
        .section .keepme, "a", %progbits
        .global keepme_word
keepme_word: .word 3
ASM
compile_arm start.o start.s
run_capture link "$QUARN" -static -e entry --gc-sections -o bare start.o
expect_eq "freestanding link ($link_err)" 0 "$link_status"
run_capture run run_arm ./bare
expect_eq "entry as root" 42 "$run_status"
expect_symbols bare +entry +kept_word -dead -unused_word -keepme_word

write_file keep.ld <<'LD'
ENTRY(entry)
SECTIONS
{
  . = 0x10000;
  .text : { *(.text .text.*) }
  .keepme : { KEEP(*(.keepme)) }
  . = ALIGN(0x1000);
  .data : { *(.data .data.*) }
}
LD
run_capture link "$QUARN" -static -T keep.ld --gc-sections --print-gc-sections -o bare_keep start.o
expect_eq "script link ($link_err)" 0 "$link_status"
expect_not_contains "KEEP section stays" "'.keepme'" "$link_err"
expect_contains "other dead code goes" "'.text.dead'" "$link_err"
expect_symbols bare_keep +keepme_word +kept_word -dead
run_capture run run_arm ./bare_keep
expect_eq "script program" 42 "$run_status"

# --- -r first, then a final link with and without collection ---------------
run_capture r "$QUARN" -r -o combined.o main.o other.o
expect_eq "relocatable link ($r_err)" 0 "$r_status"
link_c from_r combined.o
run_capture run run_arm ./from_r
expect_eq "program from a relocatable link" "$expected" "$run_out"
link_c from_r_gc combined.o -Wl,--gc-sections
run_capture run run_arm ./from_r_gc
expect_eq "collected program from a relocatable link" "$expected" "$run_out"
expect_symbols from_r_gc +used_helper +other_used -unused_helper -other_unused

# --emit-relocs carries the same relocations as -r, at addresses: the
# relocations against global symbols match in type, symbol and order, and
# each emitted offset is the -r offset plus the address of its section.
run_capture r "$QUARN" -r -o start_r.o start.o
expect_eq "relocatable freestanding link ($r_err)" 0 "$r_status"
run_capture r "$QUARN" -static -e entry --emit-relocs -Ttext=0x20000 -o bare_emit start.o
expect_eq "--emit-relocs link ($r_err)" 0 "$r_status"
global_relocs() {
  local relocs
  capture relocs llvm-readelf -r --wide "$1"
  awk '$1 ~ /^[0-9a-f]+$/ && NF >= 5 && $5 !~ /^\./ { print $3, $5 }' <<< "$relocs"
}
r_relocs=$(global_relocs start_r.o)
emit_relocs=$(global_relocs bare_emit)
expect_contains "a relocation to compare" "R_ARM_ABS32 kept_word" "$r_relocs"
expect_eq "emitted relocations" "$r_relocs" "$emit_relocs"
capture r_off llvm-readelf -r --wide start_r.o
capture emit_off llvm-readelf -r --wide bare_emit
capture entry_sym llvm-readelf -s --wide bare_emit
r_offset=$(awk '$3 == "R_ARM_ABS32" && $5 == "kept_word" { print $1 }' <<< "$r_off")
emit_offset=$(awk '$3 == "R_ARM_ABS32" && $5 == "kept_word" { print $1 }' <<< "$emit_off")
entry_address=$(awk '$8 == "entry" { print $2 }' <<< "$entry_sym")
expect_eq "offset turned into an address" "$((16#$entry_address + 16#$r_offset))" \
  "$((16#$emit_offset))"

# --emit-relocs with collection: the debugging data of a collected global
# (hidden, so it has no dynamic entry either) names a symbol the output
# does not hold; those relocations go with it, as for locals, on ARM and on
# the host.
write_file lonely.c <<'C'
__attribute__((visibility("hidden"))) int lonely = 5;
int unused(void) { return lonely; }
int main(void) { return 0; }
C
compile_arm lonely_arm.o lonely.c -g "${cflags[@]}"
clang -O1 -g -ffunction-sections -fdata-sections -c lonely.c -o lonely_host.o ||
  fail "compile lonely.c for the host"
for kind in arm host; do
  if [ $kind = arm ]; then
    run_capture lonely clang --target=$ARM_TRIPLE -march=armv7-a -mfloat-abi=hard \
      --ld-path="$QUARN" -o lonely_$kind lonely_$kind.o -Wl,--emit-relocs,--gc-sections
  else
    run_capture lonely clang --ld-path="$QUARN" -no-pie -o lonely_$kind lonely_$kind.o \
      -Wl,--emit-relocs,--gc-sections
  fi
  expect_eq "$kind: --emit-relocs --gc-sections ($lonely_err)" 0 "$lonely_status"
  run_capture lonely_relocs llvm-readelf -r --wide lonely_$kind
  expect_eq "$kind: relocations read back ($lonely_relocs_err)" "" "$lonely_relocs_err"
  expect_not_contains "$kind: nothing names the collected symbol" " lonely" "$lonely_relocs_out"
  expect_contains "$kind: the kept debugging relocations stay" ".rel" \
    "$(grep debug_info <<< "$lonely_relocs_out")"
  expect_symbols lonely_$kind +main -lonely -unused
done
run_capture run run_arm ./lonely_arm
expect_eq "the ARM program runs" 0 "$run_status"

# A script that discards a section holding a global that kept code uses:
# with collection (which holds the section's placement back) the link
# fails just as it does without, instead of resolving the word to 0.
write_file uses_var.s <<'S'
        .text
        .globl entry
        .type entry, %function
entry:
        ldr r0, =var
        bx lr
        .section .data.var,"aw"
        .globl var
var:    .word 5
S
compile_arm uses_var.o uses_var.s
write_file drop_var.t <<'T'
SECTIONS {
  .text : { *(.text*) }
  /DISCARD/ : { *(.data.var) }
}
T
# Under --strip-all no symbol is listed in the output symbol table, so the
# relocation has nothing to go by but the section itself.
for flags in "" --gc-sections "--gc-sections --strip-all"; do
  # shellcheck disable=SC2086 # no flags, one or two
  run_capture drop "$QUARN" -static -e entry $flags -T drop_var.t -o "drop_var${flags// /}" uses_var.o
  expect_eq "discarded var ${flags:-(plain)}: status" 1 "$drop_status"
  expect_contains "discarded var ${flags:-(plain)}: message" \
    "uses_var.o(.text+0x8): error: relocation refers to global symbol \"var\", which is defined in a discarded section" \
    "$drop_err"
done
