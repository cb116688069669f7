# --icf: identical functions fold into one copy and the programs still run.
# Many identical C++ template instances make .text smaller; --icf=safe
# keeps apart functions whose addresses are compared; --keep-unique and
# --icf-iterations; split-stack code that calls plain code is refused.
source "$QUARN_E2E_LIB"

cflags=(-march=armv7-a -ffunction-sections -fdata-sections -fno-inline)


text_size() {
  local sections
  capture sections llvm-readelf -S --wide "$1"
  local hex
  hex=$(awk '$2 == ".text" { print $6 }' <<< "$sections")
  echo $((16#$hex))
}

# --- Identical template instances ------------------------------------------
write_file tmpl.cc <<'CC'
#include <cstdio>
#include <stdexcept>
template<int N> __attribute__((noinline)) int scale(int x)
{
  if (x < 0)
    throw std::invalid_argument("negative");
  return x * 3 + 1;
}
template<typename T> struct Box
{
  T v;
  __attribute__((noinline)) T twice() const { return v + v; }
};
int main()
{
  int sum = scale<0>(1) + scale<1>(2) + scale<2>(3) + scale<3>(4) + scale<4>(5)
            + scale<5>(6) + scale<6>(7) + scale<7>(8);
  Box<int> a{ 1 };
  Box<unsigned> b{ 2 };
  Box<long> c{ 3 };
  Box<unsigned long> d{ 4 };
  std::printf("%d %ld\n", sum, static_cast<long>(a.twice() + b.twice() + c.twice() + d.twice()));
  try {
    scale<6>(-1);
  } catch (const std::exception& e) {
    std::printf("caught %s\n", e.what());
  }
  return 0;
}
CC
compile_arm tmpl.o tmpl.cc "${cflags[@]}"
link_arm_cxx tmpl_plain tmpl.o
capture expected run_arm ./tmpl_plain
expect_eq "program without folding" "116 20
caught negative" "$expected"

link_arm_cxx tmpl_icf tmpl.o -Wl,--icf=all,--print-icf-sections
printed=$link_err
run_capture run run_arm ./tmpl_icf
expect_eq "program with folding" "$expected" "$run_out"
for n in 1 2 3 4 5 6 7; do
  expect_contains "instance $n folds" \
    "quarn: ICF folding section '.text._Z5scaleILi${n}EEii' in file 'tmpl.o' into '.text._Z5scaleILi0EEii' in file 'tmpl.o'" \
    "$printed"
done
expect_contains "Box instances fold" "ICF folding section '.text._ZNK3BoxIjE5twiceEv'" "$printed"
expect_contains "rounds reported" "quarn: ICF Converged after 2 iteration(s)" "$printed"
[ "$(text_size tmpl_icf)" -lt "$(text_size tmpl_plain)" ] \
  || fail ".text did not shrink: $(text_size tmpl_plain) -> $(text_size tmpl_icf)"
# Folding with collection, together.
link_arm_cxx tmpl_both tmpl.o -Wl,--icf=all,--gc-sections
# Keys are built on several threads with the same decisions.
expect_same_on_threads tmpl_both clang++ --target=$ARM_TRIPLE -march=armv7-a -mfloat-abi=hard \
  --ld-path="$QUARN" tmpl.o -Wl,--icf=all,--gc-sections
run_capture run run_arm ./tmpl_both
expect_eq "program with folding and collection" "$expected" "$run_out"

# --- Safe folding keeps compared addresses apart ---------------------------
write_file addr.c <<'C'
#include <stdio.h>
int fa(int x) { return x * 7 + 3; }
int fb(int x) { return x * 7 + 3; }
int fc(int x) { return x * 9 - 1; }
int fd(int x) { return x * 9 - 1; }
int (*volatile pa)(int) = fa;
int (*volatile pb)(int) = fb;
int main(void)
{
  printf("%s %d %d\n", pa == pb ? "same" : "distinct", pa(1) + pb(2), fc(1) + fd(2));
  return 0;
}
C
compile_arm addr.o addr.c "${cflags[@]}"
link_arm_cxx addr_safe addr.o -Wl,--icf=safe,--print-icf-sections
expect_contains "safe folding still folds calls-only code" \
  "ICF folding section '.text.fd' in file 'addr.o' into '.text.fc'" "$link_err"
expect_not_contains "address-taken code is no candidate" "'.text.fb'" "$link_err"
run_capture run run_arm ./addr_safe
expect_eq "safe folding" "distinct 27 25" "$run_out"

link_arm_cxx addr_all addr.o -Wl,--icf=all,--print-icf-sections
expect_contains "all folds address-taken code" "ICF folding section '.text.fb' in file 'addr.o'" \
  "$link_err"
run_capture run run_arm ./addr_all
expect_eq "folding all" "same 27 25" "$run_out"

link_arm_cxx addr_unique addr.o -Wl,--icf=all,--keep-unique=fb,--keep-unique=no_such_symbol
expect_contains "unknown --keep-unique name" "Could not find symbol no_such_symbol to unfold" \
  "$link_err"
run_capture run run_arm ./addr_unique
expect_eq "--keep-unique keeps the copy" "distinct 27 25" "$run_out"

# --- Rounds: callers fold only after their callees -------------------------
write_file callers.c <<'C'
#include <stdio.h>
int callee1(int);
int callee2(int);
int caller1(int x) { return callee1(x) + 1; }
int caller2(int x) { return callee2(x) + 1; }
int (*volatile p1)(int) = caller1;
int main(void)
{
  printf("%d %d\n", caller1(1), caller2(2));
  return 0;
}
C
write_file callees.c <<'C'
int callee1(int x) { return x * 11; }
int callee2(int x) { return x * 11; }
C
compile_arm callers.o callers.c "${cflags[@]}"
compile_arm callees.o callees.c "${cflags[@]}"
link_arm_cxx rounds callers.o callees.o -Wl,--icf=all,--print-icf-sections
expect_same_on_threads rounds clang++ --target=$ARM_TRIPLE -march=armv7-a -mfloat-abi=hard \
  --ld-path="$QUARN" callers.o callees.o -Wl,--icf=all,--print-icf-sections
expect_contains "three rounds" "ICF Converged after 3 iteration(s)" "$link_err"
expect_contains "callers fold" "'.text.caller2' in file 'callers.o' into '.text.caller1'" "$link_err"
expect_contains "callees fold" "'.text.callee2' in file 'callees.o' into '.text.callee1'" "$link_err"
run_capture run run_arm ./rounds
expect_eq "folded callers" "12 23" "$run_out"

link_arm_cxx one_round callers.o callees.o -Wl,--icf=all,--print-icf-sections,--icf-iterations=1
expect_contains "one round" "ICF stopped after 1 iteration(s)" "$link_err"
expect_contains "callees fold in the first round" "'.text.callee2' in file 'callees.o'" "$link_err"
expect_not_contains "callers wait for a second round" "'.text.caller2'" "$link_err"
run_capture run run_arm ./one_round
expect_eq "one round" "12 23" "$run_out"

# A function that calls CALLEE and returns what it returns.
write_file caller.inc <<'ASM'
        .macro  caller name, callee
        .section .text.\name, "ax", %progbits
        .global \name
        .type   \name, %function
\name:  push    {r4, lr}
        bl      \callee
        pop     {r4, pc}
        .endm
ASM

# --- A key is compared as it was built --------------------------------------
# In one round e is keyed first, calling w; then x folds into w and w into
# the more aligned v. n calls x, which now stands for w: that matches e's
# key as built, so n folds into e already in this round, although w has
# moved on since.
write_file order.s <<'ASM'
        .syntax unified
        .arm
        .text
        .global _start
        .type   _start, %function
_start: bl      e
        mov     r4, r0
        bl      n
        add     r0, r0, r4
        mov     r7, #1
        svc     #0
        .macro  leaf name, align
        .section .text.\name, "ax", %progbits
        .p2align \align
        .global \name
        .type   \name, %function
\name:  mov     r0, #5
        bx      lr
        .endm
        .include "caller.inc"
        caller  e, w
        leaf    w, 2
        leaf    x, 2
        leaf    v, 4
        caller  n, x
ASM
compile_arm order.o order.s
run_capture order "$QUARN" -static -o order_prog order.o --icf=all --print-icf-sections \
  --icf-iterations=1
expect_eq "folding in order ($order_err)" 0 "$order_status"
expect_contains "one round only" "ICF stopped after 1 iteration(s)" "$order_err"
expect_contains "copies go to the more aligned one" \
  "'.text.w' in file 'order.o' into '.text.v' in file 'order.o'" "$order_err"
expect_contains "the later caller folds in the same round" \
  "'.text.n' in file 'order.o' into '.text.e' in file 'order.o'" "$order_err"
run_capture run run_arm ./order_prog
expect_eq "folded callers run" 10 "$run_status"

# --- Keys far longer than expected -----------------------------------------
# A reference to data is keyed by the symbol's name: with long names the
# keys outgrow the room guessed for them and move while being written.
# Equal ones must still fold, and one differing in its last reference not.
long_name() { printf 'data_%s_%03d' "$(printf 'x%.0s' {1..180})" "$1"; }
{
  for i in $(seq 0 60); do echo "extern int $(long_name "$i");"; done
  for f in fa fb fc; do
    echo "int $f(void) { return 0"
    for i in $(seq 0 58); do echo "  + $(long_name "$i")"; done
    if [ "$f" = fc ]; then echo "  + $(long_name 60); }"; else echo "  + $(long_name 59); }"; fi
  done
} > longkeys.c
{
  for i in $(seq 0 60); do echo "int $(long_name "$i") = $i;"; done
  echo '#include <stdio.h>'
  echo 'int fa(void); int fb(void); int fc(void);'
  echo 'int main(void) { printf("%d %d %d\n", fa(), fb(), fc()); return 0; }'
} > longdata.c
compile_arm longkeys.o longkeys.c "${cflags[@]}"
compile_arm longdata.o longdata.c "${cflags[@]}"
link_arm_cxx longkeys longkeys.o longdata.o -Wl,--icf=all,--print-icf-sections
expect_contains "long equal keys fold" "'.text.fb' in file 'longkeys.o' into '.text.fa'" \
  "$link_err"
expect_not_contains "a long key differing at its end" "'.text.fc'" "$link_err"
expect_same_on_threads longkeys clang++ --target=$ARM_TRIPLE -march=armv7-a -mfloat-abi=hard \
  --ld-path="$QUARN" longkeys.o longdata.o -Wl,--icf=all
run_capture run run_arm ./longkeys
expect_eq "folded long keys" "1770 1770 1771" "$run_out"

# --- Sections of one size fold only when every byte is equal ----------------
# Bodies of 44 bytes: a and b are equal; c differs from a only in its last
# add, d only in its first move, e is a with one more instruction. Neither
# a shared size nor a shared hash bucket may fold unequal bytes.
write_file sizes.s <<'ASM'
        .syntax unified
        .arm
        .text
        .global _start
        .type   _start, %function
_start: bl      a
        mov     r4, r0
        bl      b
        add     r4, r4, r0
        bl      c
        add     r4, r4, r0
        bl      d
        add     r4, r4, r0
        bl      e
        add     r0, r4, r0
        mov     r7, #1
        svc     #0
        .macro  body name, first, last, extra
        .section .text.\name, "ax", %progbits
        .global \name
        .type   \name, %function
\name:  mov     r0, #\first
        .rept   8
        add     r0, r0, #1
        .endr
        .rept   \extra
        nop
        .endr
        add     r0, r0, #\last
        bx      lr
        .endm
        body    a, 1, 1, 0
        body    b, 1, 1, 0
        body    c, 1, 2, 0
        body    d, 2, 1, 0
        body    e, 1, 1, 1
ASM
compile_arm sizes.o sizes.s
run_capture sizes "$QUARN" -static -o sizes_prog sizes.o --icf=all --print-icf-sections
expect_eq "folding by size ($sizes_err)" 0 "$sizes_status"
expect_contains "equal bytes fold" "'.text.b' in file 'sizes.o' into '.text.a' in file 'sizes.o'" \
  "$sizes_err"
for name in c d e; do
  expect_not_contains "$name keeps its own copy" "'.text.$name'" "$sizes_err"
done
run_capture run run_arm ./sizes_prog
expect_eq "folded and unfolded bodies run" 52 "$run_status"

# --- Equal bytes, different references --------------------------------------
# Every caller has the same bytes. a and b call the equal leaves c1 and c2
# and fold in the second round, once the leaves have; d and d2 call ext,
# which is no candidate, and fold in the first. y calls ext2, and w calls
# into the middle of c3: each is alone with its key from the start and
# must stay so through every round, on any number of threads.
write_file refs.s <<'ASM'
        .syntax unified
        .arm
        .text
        .global _start
        .type   _start, %function
_start: mov     r4, #0
        .irp    f, a, b, d, d2, y, w
        bl      \f
        add     r4, r4, r0
        .endr
        mov     r0, r4
        mov     r7, #1
        svc     #0
        .include "caller.inc"
        caller  a, c1
        caller  b, c2
        caller  d, ext
        caller  d2, ext
        caller  y, ext2
        caller  w, c3x
        .macro  leaf name, value
        .section .text.\name, "ax", %progbits
        .global \name
        .type   \name, %function
\name:  mov     r0, #\value
        bx      lr
        .endm
        leaf    c1, 5
        leaf    c2, 5
        .section .text.c3, "ax", %progbits
        .global c3
        .global c3x
        .type   c3, %function
        .type   c3x, %function
c3:     nop
c3x:    mov     r0, #5
        bx      lr
        .section .other_code, "ax", %progbits
        .global ext
        .global ext2
        .type   ext, %function
        .type   ext2, %function
ext:    mov     r0, #7
        bx      lr
ext2:   mov     r0, #9
        bx      lr
ASM
compile_arm refs.o refs.s
for threads in "" --threads "--threads --thread-count=3"; do
  # shellcheck disable=SC2086
  run_capture refs "$QUARN" -static -o refs_prog refs.o --icf=all --print-icf-sections $threads
  expect_eq "folding by references ($threads: $refs_err)" 0 "$refs_status"
  expect_contains "three rounds ($threads)" "ICF Converged after 3 iteration(s)" "$refs_err"
  for pair in "b a" "c2 c1" "d2 d"; do
    read -r from into <<< "$pair"
    expect_contains "$from folds ($threads)" \
      "'.text.$from' in file 'refs.o' into '.text.$into' in file 'refs.o'" "$refs_err"
  done
  for name in a c1 c3 d y w; do
    expect_not_contains "$name keeps its own copy ($threads)" "section '.text.$name'" "$refs_err"
  done
  run_capture run run_arm ./refs_prog
  expect_eq "callers of folded and unfolded code run ($threads)" 38 "$run_status"
done

# --- References whose texts once read alike ---------------------------------
# f1 loads the address of bar (at 0x10), f2 that of bar1 (at 0): "bar" then
# "10 0 8" and "bar1" then "0 0 8" must not make equal keys.
write_file alike.s <<'ASM'
        .syntax unified
        .arm
        .data
        .global bar1
bar1:   .word 1
        .space 12
        .global bar
bar:    .word 2
        .macro  loader name, target
        .section .text.\name, "ax", %progbits
        .global \name
        .type   \name, %function
\name:  ldr     r0, 1f
        bx      lr
1:      .word   \target
        .endm
        loader  f1, bar
        loader  f2, bar1
        .text
        .global _start
        .type   _start, %function
_start: bl      f1
        ldr     r4, [r0]
        bl      f2
        ldr     r0, [r0]
        add     r0, r0, r4, lsl #4
        mov     r7, #1
        svc     #0
ASM
compile_arm alike.o alike.s
run_capture alike "$QUARN" -static -o alike_prog alike.o --icf=all --print-icf-sections
expect_eq "alike references ($alike_err)" 0 "$alike_status"
expect_not_contains "alike texts stay apart" "ICF folding section" "$alike_err"
run_capture run run_arm ./alike_prog
expect_eq "each loads its own symbol" 33 "$run_status"

# --- Unwind entries belong to the key (x86-64, run natively) ----------------
# f1 and f2 are equal with their FDEs; f3 has the same code but unwinds
# differently, so it stays apart.
write_file unwind.s <<'ASM'
        .text
        .globl  _start
_start: call    f1
        mov     %eax, %ebx
        call    f2
        add     %eax, %ebx
        call    f3
        add     %eax, %ebx
        mov     $60, %eax
        mov     %ebx, %edi
        syscall
        .macro  fn name, offset
        .section .text.\name, "ax", @progbits
        .globl  \name
        .type   \name, @function
\name:  .cfi_startproc
        push    %rbp
        .cfi_def_cfa_offset \offset
        mov     $7, %eax
        pop     %rbp
        .cfi_def_cfa_offset 8
        ret
        .cfi_endproc
        .endm
        fn      f1, 16
        fn      f2, 16
        fn      f3, 24
ASM
compile_for x86_64-linux-gnu unwind.o unwind.s
run_capture unwind "$QUARN" -static -o unwind_prog unwind.o --icf=all --print-icf-sections
expect_eq "folding with unwind entries ($unwind_err)" 0 "$unwind_status"
expect_contains "equal FDEs fold" "'.text.f2' in file 'unwind.o' into '.text.f1'" "$unwind_err"
expect_not_contains "a different FDE keeps its function" "'.text.f3'" "$unwind_err"
run_capture run ./unwind_prog
expect_eq "folded functions run" 21 "$run_status"

# An .eh_frame that cannot be walked (its first length runs past the end)
# is named in one warning, on one thread and on several, and the functions
# still fold: the rest of the object is looked over as before.
write_file bad_eh.s <<'ASM'
        .text
        .globl  _start
_start: call    h1
        mov     %eax, %ebx
        call    h2
        add     %eax, %ebx
        mov     $60, %eax
        mov     %ebx, %edi
        syscall
        .section .text.h1, "ax", @progbits
        .globl  h1
h1:     mov     $9, %eax
        ret
        .section .text.h2, "ax", @progbits
        .globl  h2
h2:     mov     $9, %eax
        ret
        .section .eh_frame, "a", @unwind
        .long   0x100
        .long   0
        .quad   h1
ASM
compile_for x86_64-linux-gnu bad_eh.o bad_eh.s
for threads in --no-threads --threads; do
  run_capture bad_eh "$QUARN" -static $threads -o bad_eh_prog bad_eh.o --icf=all \
    --print-icf-sections
  expect_eq "link with an unreadable .eh_frame ($threads: $bad_eh_err)" 0 "$bad_eh_status"
  expect_contains "the .eh_frame is named ($threads)" \
    "warning: could not parse eh_frame section bad_eh.o(.eh_frame); ICF might not preserve exception handling behavior" \
    "$bad_eh_err"
  expect_eq "one warning ($threads)" 1 "$(grep -c 'could not parse eh_frame' <<< "$bad_eh_err")"
  expect_contains "the functions fold ($threads)" "'.text.h2' in file 'bad_eh.o' into '.text.h1'" \
    "$bad_eh_err"
  run_capture run ./bad_eh_prog
  expect_eq "the program runs ($threads)" 18 "$run_status"
done

# --- Merged strings are compared by their bytes (x86-64) -------------------
# Each function loads "hello" from a merged string section: its own file's
# (g1, g2) or, through a global symbol, another file's (g3). All three fold.
write_file str_a.s <<'ASM'
        .text
        .globl  _start
_start: call    g1
        call    g2
        call    g3
        movzbl  (%rax), %edi
        mov     $60, %eax
        syscall
        .section .text.g1, "ax", @progbits
        .globl  g1
g1:     lea     .Lhello(%rip), %rax
        ret
        .section .rodata.str1.1, "aMS", @progbits, 1
        .globl  hello_a
hello_a:
.Lhello:
        .asciz  "hello"
ASM
write_file str_b.s <<'ASM'
        .section .text.g2, "ax", @progbits
        .globl  g2
g2:     lea     .Lhello(%rip), %rax
        ret
        .section .text.g3, "ax", @progbits
        .globl  g3
g3:     lea     hello_a(%rip), %rax
        ret
        .section .rodata.str1.1, "aMS", @progbits, 1
.Lhello:
        .asciz  "hello"
ASM
compile_for x86_64-linux-gnu str_a.o str_a.s
compile_for x86_64-linux-gnu str_b.o str_b.s
run_capture strings "$QUARN" -static -o strings_prog str_a.o str_b.o --icf=all \
  --print-icf-sections
expect_eq "folding merged references ($strings_err)" 0 "$strings_status"
expect_contains "same string, other section" \
  "'.text.g2' in file 'str_b.o' into '.text.g1' in file 'str_a.o'" "$strings_err"
expect_contains "same string, other file's section" \
  "'.text.g3' in file 'str_b.o' into '.text.g1' in file 'str_a.o'" "$strings_err"
run_capture strings "$QUARN" -static -o strings_threads str_a.o str_b.o --icf=all \
  --print-icf-sections --threads --thread-count=4
cmp -s strings_prog strings_threads || fail "folding on threads gives another output"
run_capture run ./strings_prog
expect_eq "folded string loads" 104 "$run_status"

# --- Split-stack code calling plain code ------------------------------------
write_file split.s <<'ASM'
        .syntax unified
        .arm
        .text
        .global _start
        .type   _start, %function
_start: bl      plain_fn
        mov     r7, #1
        svc     #0
        .size   _start, . - _start
        .section .note.GNU-split-stack, "", %progbits
ASM
write_file plain.s <<'ASM'
        .syntax unified
        .arm
        .text
        .global plain_fn
        .type   plain_fn, %function
plain_fn:
        mov     r0, #3
        bx      lr
        .size   plain_fn, . - plain_fn
ASM
compile_arm split.o split.s
compile_arm plain.o plain.s
run_capture split "$QUARN" -static -o split_prog split.o plain.o
expect_eq "split-stack status" 1 "$split_status"
expect_eq "one error" "$QUARN: error: linker does not include stack split support required by split.o" \
  "$split_err"
[ ! -e split_prog ] || fail "a refused split-stack link left an output"
# Split-stack code calling split-stack code needs nothing.
write_file split_plain.s <<'ASM'
        .syntax unified
        .arm
        .text
        .global plain_fn
        .type   plain_fn, %function
plain_fn:
        mov     r0, #3
        bx      lr
        .size   plain_fn, . - plain_fn
        .section .note.GNU-split-stack, "", %progbits
ASM
compile_arm split_plain.o split_plain.s
run_capture split "$QUARN" -static -o split_ok split.o split_plain.o
expect_eq "split-stack to split-stack ($split_err)" 0 "$split_status"
run_capture run run_arm ./split_ok
expect_eq "split-stack program" 3 "$run_status"

# --- References into objects with many sections -----------------------------
# The leaves lie in an object of their own, after the callers' object, each
# in its section and with its unwind sections between: the candidates are
# far apart among hundreds of sections and numbered from well past zero.
# c_i and d_i call leaf_i and fold; every e_i calls another leaf with the
# same bytes and must stay apart from the others. A reference taken for the
# wrong candidate either folds e's together or sends a call to the wrong
# leaf, which the sum shows.
many=90
{
  for ((i = 0; i < many; i++)); do
    echo "int leaf_$i(int x) { return x * $((i + 2)) + $((i * 5)); }"
  done
} > many_leaves.c
{
  echo '#include <stdio.h>'
  for ((i = 0; i < many; i++)); do
    echo "int leaf_$i(int);"
    echo "int c_$i(int x) { return leaf_$i(x) + 1; }"
    echo "int d_$i(int x) { return leaf_$i(x) + 1; }"
    echo "int e_$i(int x) { return leaf_$i(x) - 3; }"
  done
  echo 'int main(void) {'
  echo '  long sum = 0;'
  for ((i = 0; i < many; i++)); do
    echo "  sum = sum * 3 % 1000003 + c_$i(1) + d_$i(2) * 7 + e_$i(3) * 11;"
  done
  echo '  printf("%ld\n", sum);'
  echo '  return 0;'
  echo '}'
} > many_callers.c
compile_arm many_callers.o many_callers.c "${cflags[@]}"
compile_arm many_leaves.o many_leaves.c "${cflags[@]}"
link_arm_cxx many_plain many_callers.o many_leaves.o
run_capture run run_arm ./many_plain
expected=$run_out
link_arm_cxx many_icf many_callers.o many_leaves.o -Wl,--icf=all,--print-icf-sections
expect_same_on_threads many_icf clang++ --target=$ARM_TRIPLE -march=armv7-a -mfloat-abi=hard \
  --ld-path="$QUARN" many_callers.o many_leaves.o -Wl,--icf=all,--print-icf-sections
# The empty .text sections of the objects fold as well: functions only.
folds=$(grep -c "ICF folding section '\.text\.[^']*' in file 'many_" <<< "$link_err" || true)
expect_eq "only the d's fold" "$many" "$folds"
d_folds=$(grep -c "folding section '.text.d_\([0-9]*\)' in file 'many_callers.o' into '.text.c_\1'" \
  <<< "$link_err" || true)
expect_eq "each d into its own c" "$many" "$d_folds"
run_capture run run_arm ./many_icf
expect_eq "calls reach their leaves" "$expected" "$run_out"
