# The PLT forms of x86-64, byte for byte: the standard lazy table (the same
# under -z now, which only moves .got.plt into the relro pages), the MPX
# form of -z bndplt with its second table of call entries, and the IBT form
# chosen when every input carries the IBT property, with and without a
# TLS-descriptor trampoline before the second table. An input without the
# property turns IBT off for the whole link.
source "$QUARN_E2E_LIB"

write_file ext.s <<'S'
  .text
  .globl f1, f2
  .type f1, @function
f1: ret
  .type f2, @function
f2: ret
  .section .tbss,"awT",@nobits
  .globl tv
tv: .zero 4
S
write_file call.s <<'S'
  .text
  .globl g
  .type g, @function
g:
  call f1@PLT
  jmp f2@PLT
S
write_file tlsdesc.s <<'S'
  .text
  .globl h
h:
  leaq tv@tlsdesc(%rip), %rax
  call *tv@tlscall(%rax)
  ret
S
# The IBT and shadow-stack feature property.
write_file property.s <<'S'
  .section .note.gnu.property,"a",@note
  .p2align 3
  .long 4, 16, 5
  .asciz "GNU"
  .long 0xc0000002, 4, 3
  .p2align 3
S
cat call.s property.s > call_ibt.s
cat tlsdesc.s property.s > tlsdesc_ibt.s
for f in ext call property call_ibt tlsdesc_ibt; do
  clang -c "$f.s" -o "$f.o" || fail "assemble $f.s"
done
run_capture lib "$QUARN" -shared -o libext.so ext.o
expect_eq "library link" 0 "$lib_status"

# plt OUTPUT ARGS...: links a shared object and prints the bytes of its .plt.
plt() {
  local out=$1
  shift
  run_capture link "$QUARN" -shared -o "$out" "$@" libext.so
  [ "$link_status" -eq 0 ] || fail "link of $out: $link_err"
  llvm-objdump -d -j .plt "$out" | grep '^ ' | cut -f1 | sed 's/ *$//'
}

standard='     2d0: ff 35 1a 1d 00 00
     2d6: ff 25 1c 1d 00 00
     2dc: 90
     2dd: 90
     2de: 90
     2df: 90
     2e0: ff 25 1a 1d 00 00
     2e6: 68 00 00 00 00
     2eb: e9 e0 ff ff ff
     2f0: ff 25 12 1d 00 00
     2f6: 68 01 00 00 00
     2fb: e9 d0 ff ff ff'
expect_eq "standard PLT" "$standard" "$(plt lazy.so call.o)"
expect_eq "standard PLT under -z now" "     2d0: ff 35 0a 1d 00 00
     2d6: ff 25 0c 1d 00 00
     2dc: 90
     2dd: 90
     2de: 90
     2df: 90
     2e0: ff 25 0a 1d 00 00
     2e6: 68 00 00 00 00
     2eb: e9 e0 ff ff ff
     2f0: ff 25 02 1d 00 00
     2f6: 68 01 00 00 00
     2fb: e9 d0 ff ff ff" "$(plt now.so call.o -z now)"
expect_eq "an input without the property keeps the standard PLT" "$standard" "$(plt mixed.so call.o property.o)"
expect_eq "BND PLT" "     2d0: ff 35 1a 1d 00 00
     2d6: f2 ff 25 1b 1d 00 00
     2dd: 0f 1f 00
     2e0: 68 00 00 00 00
     2e5: f2 e9 e5 ff ff ff
     2eb: 0f 1f 44 00 00
     2f0: 68 01 00 00 00
     2f5: f2 e9 d5 ff ff ff
     2fb: 0f 1f 44 00 00
     300: f2 ff 25 f9 1c 00 00
     301: ff 25 f9 1c 00 00
     307: 90
     308: f2 ff 25 f9 1c 00 00
     309: ff 25 f9 1c 00 00
     30f: 90" "$(plt bnd.so call.o -z bndplt)"
expect_eq "IBT PLT" "     320: ff 35 ca 1c 00 00
     326: f2 ff 25 cb 1c 00 00
     32d: 0f 1f 00
     330: f3 0f 1e fa
     334: 68 00 00 00 00
     339: f2 e9 e1 ff ff ff
     33f: 90
     340: f3 0f 1e fa
     344: 68 01 00 00 00
     349: f2 e9 d1 ff ff ff
     34f: 90
     350: f3 0f 1e fa
     354: f2 ff 25 a5 1c 00 00
     355: ff 25 a5 1c 00 00
     35b: 0f 1f 04 00
     35f: 90
     360: f3 0f 1e fa
     364: f2 ff 25 9d 1c 00 00
     365: ff 25 9d 1c 00 00
     36b: 0f 1f 04 00
     36f: 90" "$(plt ibt.so call_ibt.o)"
expect_eq "IBT PLT with a TLS-descriptor entry" "     370: ff 35 7a 1c 00 00
     376: f2 ff 25 7b 1c 00 00
     37d: 0f 1f 00
     380: f3 0f 1e fa
     384: 68 00 00 00 00
     389: f2 e9 e1 ff ff ff
     38f: 90
     390: f3 0f 1e fa
     394: 68 01 00 00 00
     399: f2 e9 d1 ff ff ff
     39f: 90
     3a0: ff 35 4a 1c 00 00
     3a6: f2 ff 25 33 1c 00 00
     3ad: 0f 1f 00
     3b0: f3 0f 1e fa
     3b4: f2 ff 25 45 1c 00 00
     3b5: ff 25 45 1c 00 00
     3bb: 0f 1f 04 00
     3bf: 90
     3c0: f3 0f 1e fa
     3c4: f2 ff 25 3d 1c 00 00
     3c5: ff 25 3d 1c 00 00
     3cb: 0f 1f 04 00
     3cf: 90" "$(plt ibt_tls.so call_ibt.o tlsdesc_ibt.o)"

# Calls go to the second table; its slots start at the lazy entries.
expect_contains "call through the IBT table" "callq	0x350" "$(llvm-objdump -d ibt.so)"
expect_contains "first slot holds its lazy entry" "0x00001ff8 00000000 00000000 30030000 00000000" \
  "$(llvm-readelf -x .got.plt ibt.so)"
notes=$(llvm-readelf -n ibt.so)
expect_contains "IBT property kept" "IBT, SHSTK" "$notes"
expect_not_contains "property dropped" "IBT" "$(llvm-readelf -n mixed.so; echo end)"
expect_contains "descriptor trampoline" "(TLSDESC_PLT) 0x3a0" "$(llvm-readelf -d ibt_tls.so)"

# -z now puts .got.plt under relro.
relro=$(llvm-readelf -l now.so | grep -A12 'Section to Segment' | grep '.got.plt')
expect_contains "relro holds .got.plt" ".dynamic .got .got.plt" "$relro"

# A program whose every input has the property runs with the IBT PLT.
write_file cet.c <<'C'
#include <stdio.h>
#include <stdlib.h>
int main(void) { printf("cet %d\n", 7); puts("done"); return 0; }
__attribute__((force_align_arg_pointer)) void _start(void) { exit(main()); }
C
clang -O2 -fcf-protection=full -c cet.c -o cet.o || fail "compile"
run_capture link clang --ld-path="$QUARN" -nostartfiles cet.o -o cet
expect_eq "IBT program link" 0 "$link_status"
expect_contains "IBT program's PLT" "f3 0f 1e fa" "$(llvm-objdump -d -j .plt cet)"
expect_contains "IBT program's note" "IBT" "$(llvm-readelf -n cet)"
run_capture run ./cet
expect_eq "IBT program output" "cet 7
done" "$run_out"
