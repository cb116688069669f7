# kestrin keeps one copy of each string and constant of mergeable sections:
# a static C program whose objects repeat the same literals runs as the
# quarn-linked one, with the duplicates gone from its read-only data, and
# string pointers taken with addends (into the middle of a literal) and
# local symbols in merged sections still reach the right bytes. A
# relocatable link keeps the sections whole, and mergeable only where a
# final link can still merge them correctly.
source "$QUARN_E2E_LIB"

require_tools qemu-arm
require_files "$ARM_SYSROOT/lib/libc.a" "$ARM_GCC_DIR"

PATH="$QUARN_BIN_DIR:$PATH"
KESTRIN="$QUARN_BIN_DIR/kestrin"

# Three objects share literals and a constant; each also has one of its own.
for n in 1 2 3; do
  write_file part$n.c <<SRC
#include <stdio.h>
static const char *const names[] = {"alpha-shared", "beta-shared", "only-$n"};
double scale$n(double x) { return x * 2.718281828; }
void show$n(void) {
  for (int i = 0; i < 3; i++)
    printf("%d:%s|", $n, names[i]);
  puts(&"gamma-shared-tail"[6]);
}
SRC
  compile_arm part$n.o part$n.c -O1
done
write_file main.c <<'SRC'
#include <stdio.h>
void show1(void); void show2(void); void show3(void);
double scale1(double); double scale2(double); double scale3(double);
int main(void) {
  show1(); show2(); show3();
  printf("%.3f %.3f %.3f\n", scale1(1), scale2(2), scale3(3));
  puts("alpha-shared");
  return 0;
}
SRC
compile_arm main.o main.c -O1

# An assembly object: a local label in a merged section used as a symbol
# (not a section symbol), a string whose tail another object also has,
# and a constant section of 8-byte entries.
write_file lbl.s <<'SRC'
  .syntax unified
  .section .rodata.str1.1,"aMS",%progbits,1
  .Lpre: .asciz "pad-only-here"
  .local marked
marked: .asciz "beta-shared"
  .section .rodata.cst8,"aM",%progbits,8
  .p2align 3
k1: .quad 0x1122334455667788
k2: .quad 0x1122334455667788
  .data
  .globl marked_ptr, k2_ptr
  .p2align 2
marked_ptr: .long marked
k2_ptr: .long k2
SRC
compile_arm lbl.o lbl.s
write_file usel.c <<'SRC'
#include <stdio.h>
extern const char *marked_ptr;
extern const unsigned long long *k2_ptr;
void use_label(void) { printf("%s %llx\n", marked_ptr, *k2_ptr); }
SRC
compile_arm usel.o usel.c -O1

objs="main.o part1.o part2.o part3.o"
expected="1:alpha-shared|1:beta-shared|1:only-1|shared-tail
2:alpha-shared|2:beta-shared|2:only-2|shared-tail
3:alpha-shared|3:beta-shared|3:only-3|shared-tail
2.718 5.437 8.155
alpha-shared"

run_capture lk clang --target=$ARM_TRIPLE -mfloat-abi=hard --ld-path="$KESTRIN" -static $objs \
  -o prog.k
expect_eq "kestrin links" "0 " "$lk_status $lk_err"
run_capture lq clang --target=$ARM_TRIPLE -mfloat-abi=hard --ld-path="$QUARN" -static $objs \
  -o prog.q
expect_eq "quarn links" "0" "$lq_status"
for l in k q; do
  run_capture run run_arm ./prog.$l
  expect_eq "prog.$l output" "$expected" "$run_out"
  expect_eq "prog.$l status" "0" "$run_status"
done

# The merged output holds each shared literal once.
count_in() { grep -c -a -o "$1" "$2" || true; }
for s in alpha-shared beta-shared gamma-shared-tail; do
  expect_eq "one copy of $s" "1" "$(count_in "$s" prog.k)"
done

# The read-only data is smaller than the sum of the inputs' mergeable
# sections of these objects and the C library's, and about as large as
# quarn's.
sum_merge_inputs() {
  local total=0 f line
  for f in "$@"; do
    while read -r line; do
      total=$((total + 16#$line))
    done < <(llvm-readelf -S -W "$f" | sed 's/^ *\[ *[0-9]*\] *//' | awk '$1 ~ /^\.rodata\.(str|cst)/ { print $5 }')
  done
  echo "$total"
}
rodata_size() {
  local out
  out=$(llvm-readelf -S -W "$1")
  sed 's/^ *\[ *[0-9]*\] *//' <<< "$out" | awk '$1 == ".rodata" { print $5 }'
}
capture ksec llvm-readelf -S -W prog.k
rk=$((16#$(rodata_size prog.k)))
rq=$((16#$(rodata_size prog.q)))
run_capture lr "$KESTRIN" -r $objs -o all.o
expect_eq "relocatable link" "0 " "$lr_status $lr_err"
capture rsec llvm-readelf -S -W all.o
own=$(sum_merge_inputs main.o part1.o part2.o part3.o)
kept=$(sum_merge_inputs all.o)
expect_eq "-r keeps every mergeable byte" "$own" "$kept"
# Pointers into the later objects' strings are relative to symbols at
# those objects' places, so the combined section is plain data; the
# program made from it runs.
strflags=$(sed 's/^ *\[ *[0-9]*\] *//' <<< "$rsec" | awk '$1 == ".rodata.str1.1" { print $7 }')
expect_eq "combined strings are not mergeable" "A" "$strflags"
run_capture la clang --target=$ARM_TRIPLE -mfloat-abi=hard --ld-path="$KESTRIN" -static all.o \
  -o prog.all
expect_eq "the combined -r output links" "0 " "$la_status $la_err"
run_capture run run_arm ./prog.all
expect_eq "combined -r program output" "$expected" "$run_out"
[ "$rk" -le "$((rq + 64))" ] || fail ".rodata of kestrin ($rk) much larger than quarn's ($rq)"

# Without the C library the merged bytes are exactly the distinct strings
# in first-seen order: 3 x 57 input bytes become 57 + 2 x 7.
run_capture lo "$KESTRIN" -static --defsym printf=0 --defsym puts=0 -e show1 \
  part1.o part2.o part3.o -o only.k
expect_eq "objects alone link" "0 " "$lo_status $lo_err"
expect_eq "inputs' strings" "171" "$(sum_merge_inputs part1.o part2.o part3.o)"
expect_eq "merged .rodata size" "71" "$((16#$(rodata_size only.k)))"
capture odump llvm-readelf -x .rodata only.k
expect_contains "distinct strings in input order" "%d:%s|.gamma-sha" "$odump"
expect_contains "the objects' own strings follow" "d.only-1.only-2." "$odump"

# A -r output of one object (its mergeable sections start their output
# sections) stays mergeable and merges with the other objects in the
# final link.
run_capture l1 "$KESTRIN" -r part1.o -o part1r.o
expect_eq "relocatable link of one object" "0 " "$l1_status $l1_err"
capture r1sec llvm-readelf -S -W part1r.o
expect_eq "one object's strings stay mergeable" "AMS" \
  "$(sed 's/^ *\[ *[0-9]*\] *//' <<< "$r1sec" | awk '$1 == ".rodata.str1.1" { print $7 }')"
run_capture lm clang --target=$ARM_TRIPLE -mfloat-abi=hard --ld-path="$KESTRIN" -static \
  main.o part1r.o part2.o part3.o -o prog.r
expect_eq "the -r output links" "0 " "$lm_status $lm_err"
run_capture run run_arm ./prog.r
expect_eq "re-linked program output" "$expected" "$run_out"
for s in alpha-shared beta-shared; do
  expect_eq "one copy of $s after -r" "1" "$(count_in "$s" prog.r)"
done

# Local symbols and 8-byte constants in merged sections.
write_file main3.c <<'SRC'
void use_label(void);
int main(void) { use_label(); return 0; }
SRC
compile_arm main3.o main3.c -O1
run_capture ll clang --target=$ARM_TRIPLE -mfloat-abi=hard --ld-path="$KESTRIN" -static \
  main3.o usel.o lbl.o part1.o -o lbl.k
expect_eq "label program links" "0 " "$ll_status $ll_err"
run_capture run run_arm ./lbl.k
expect_eq "label program output" "beta-shared 1122334455667788" "$run_out"
capture lsyms llvm-readelf -s lbl.k
marked=$(awk '$8 == "marked" { print $2 }' <<< "$lsyms")
[ -n "$marked" ] || fail "no symbol marked"
expect_eq "one copy of the 8-byte constant" "1" \
  "$(LC_ALL=C grep -c -a -o -P '\x88\x77\x66\x55\x44\x33\x22\x11' lbl.k || true)"


# Debugging strings merge too, and the debugging data that points into
# them still names the right strings.
for n in 1 2; do
  write_file dbg$n.c <<SRC
struct shared_type { int field_one; };
int dbg$n(struct shared_type *p) { return p->field_one + $n; }
SRC
  compile_arm dbg$n.o dbg$n.c -g -O1
done
write_file dbgmain.c <<'SRC'
struct shared_type { int field_one; };
int dbg1(struct shared_type *); int dbg2(struct shared_type *);
int main(void) { struct shared_type s = {3}; return dbg1(&s) + dbg2(&s); }
SRC
compile_arm dbgmain.o dbgmain.c -g -O1
run_capture ld clang --target=$ARM_TRIPLE -mfloat-abi=hard --ld-path="$KESTRIN" -static \
  dbgmain.o dbg1.o dbg2.o -o dbg.k
expect_eq "debug program links" "0 " "$ld_status $ld_err"
run_capture run run_arm ./dbg.k
expect_eq "debug program status" "9" "$run_status"
capture dinfo llvm-dwarfdump --debug-info dbg.k
expect_eq "every unit names its member" "3" \
  "$(grep -c 'DW_AT_name.*"field_one"' <<< "$dinfo" || true)"
capture dverify llvm-dwarfdump --verify dbg.k
expect_contains "debugging data verifies" "No errors." "$dverify"
# sec_size FILE NAME: the size of section NAME of FILE, in decimal.
sec_size() {
  local out size
  out=$(llvm-readelf -S -W "$1")
  size=$(sed 's/^ *\[ *[0-9]*\] *//' <<< "$out" | awk -v n="$2" '$1 == n { print $5 }')
  echo $((16#${size:-0}))
}
dstr_in=$(( $(sec_size dbgmain.o .debug_str) + $(sec_size dbg1.o .debug_str) \
            + $(sec_size dbg2.o .debug_str) ))
dstr_out=$(sec_size dbg.k .debug_str)
[ "$dstr_out" -gt 0 ] && [ "$dstr_out" -lt "$dstr_in" ] \
  || fail ".debug_str of $dstr_out bytes from $dstr_in bytes of inputs"
