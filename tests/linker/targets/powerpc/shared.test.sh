# PowerPC shared objects of -fPIC code: the dynamic relocations their data
# references need (RELATIVE for local addresses, GLOB_DAT and the word
# relocation against preemptible symbols, GLOB_DAT for GOT entries, TPREL for initial-exec TLS, which
# also sets DF_STATIC_TLS), for 64-bit ELFv2 and ELFv1 and for 32-bit
# secure-PLT code. Mixing ELFv1 and ELFv2 objects is an error naming the
# object, and so, unless --no-warn-mismatch is given, is a floating-point
# ABI conflict.
source "$QUARN_E2E_LIB"

write_file lib.c <<'C'
extern int ext_data;
int counter = 1;
static int local_table[2];
int* ptrs[] = { &counter, local_table };
extern __thread int ievar __attribute__((tls_model("initial-exec")));
int get(void) { return counter + ext_data + local_table[1] + ievar; }
int* addr(void) { return &ext_data; }
C

check_shared() {
  local name=$1 triple=$2 word=$3 prefix=$4 extern=$5
  shift 5
  compile_for "$triple" "$name.o" lib.c -O2 -fPIC "$@"
  run_capture link "$QUARN" -shared -o "$name.so" "$name.o"
  expect_eq "$name: link ($link_err)" 0 "$link_status"
  capture relocs llvm-readelf -r --wide "$name.so"
  expect_contains "$name: RELATIVE for the local table" "${prefix}_RELATIVE" "$relocs"
  expect_contains "$name: word relocation against counter" "${prefix}_$word" "$relocs"
  # 64-bit code reaches ext_data through a .toc word, 32-bit code through
  # a GOT entry.
  expect_contains "$name: relocation for ext_data" "${prefix}_$extern" "$(grep ext_data <<< "$relocs")"
  expect_contains "$name: TPREL for the initial-exec variable" "${prefix}_TPREL" "$relocs"
  expect_not_contains "$name: no copy relocation" "_COPY" "$relocs"
  capture dyn llvm-readelf -d "$name.so"
  expect_contains "$name: static TLS flag" "STATIC_TLS" "$dyn"
}

check_shared ppc64le powerpc64le-linux-gnu ADDR64 R_PPC64 ADDR64
check_shared ppc64v1 powerpc64-linux-gnu ADDR64 R_PPC64 ADDR64 -mabi=elfv1
# 32-bit -fPIC code keeps its addresses in .got2 words, -fpic code in
# 16-bit-addressed GOT entries.
check_shared ppc32 powerpc-linux-gnu ADDR32 R_PPC ADDR32 -msecure-plt
check_shared ppc32pic powerpc-linux-gnu ADDR32 R_PPC GLOB_DAT -msecure-plt -fpic

# 32-bit: DT_PPC_GOT names _GLOBAL_OFFSET_TABLE_, the GOT header whose first
# word holds the address of .dynamic.
capture dyn llvm-readelf -d ppc32.so
expect_contains "DT_PPC_GOT" "PPC_GOT" "$dyn"

# ELFv1 and ELFv2 objects do not mix.
write_file v2.s <<'ASM'
        .abiversion 2
        .text
        .globl f2
f2:     blr
ASM
compile_for powerpc64-linux-gnu v2.o v2.s
run_capture link "$QUARN" -shared -o mixed.so ppc64v1.o v2.o
expect_eq "mixed ABI status" 1 "$link_status"
expect_contains "mixed ABI message" "v2.o: ABI version 2 is not compatible with ABI version 1 output" "$link_err"

# Floating-point ABI conflicts in .gnu.attributes.
write_file hard.s <<'ASM'
        .gnu_attribute 4, 1
        .text
        .globl h
h:      blr
ASM
write_file soft.s <<'ASM'
        .gnu_attribute 4, 2
        .text
        .globl s
s:      blr
ASM
compile_for powerpc-linux-gnu hard.o hard.s
compile_for powerpc-linux-gnu soft.o soft.s
# Mismatch warnings are on unless --no-warn-mismatch is given.
run_capture link "$QUARN" -shared -o fp.so hard.o soft.o
expect_eq "FP conflict status" 1 "$link_status"
expect_contains "FP conflict message" "hard.o uses hard float, soft.o uses soft float" "$link_err"
run_capture link "$QUARN" -shared --no-warn-mismatch -o fp.so hard.o soft.o
expect_eq "FP conflict tolerated" 0 "$link_status"
sed 's/^h:/h2:/; s/globl h$/globl h2/' hard.s > hard2.s
compile_for powerpc-linux-gnu hard2.o hard2.s
run_capture link "$QUARN" -shared -o hh.so hard.o hard2.o
expect_eq "same FP ABI ($link_err)" 0 "$link_status"
capture attrs llvm-readelf -S hh.so
expect_contains "merged attributes section" ".gnu.attributes" "$attrs"

# A 32-bit GOT of more than 8192 entries puts its three-word header after
# the first 8192, where _GLOBAL_OFFSET_TABLE_ points: 16-bit offsets reach
# the entries on both sides.
{
  echo '        .text'
  echo '        .globl f'
  echo 'f:'
  for i in $(seq 0 8999); do echo "        lwz 3, s$i@got(30)"; done
  echo '        blr'
  echo '        .data'
  for i in $(seq 0 8999); do echo "        .globl s$i"; echo "s$i:    .long $i"; done
} > biggot.s
compile_for powerpc-linux-gnu biggot.o biggot.s
run_capture link "$QUARN" -shared -o biggot.so biggot.o
expect_eq "9000-entry GOT link ($link_err)" 0 "$link_status"
capture syms llvm-readelf -s --wide biggot.so
capture secs llvm-readelf -S --wide biggot.so
got=$(sed -n 's/.* \.got  *PROGBITS  *\([0-9a-f]*\) .*/\1/p' <<< "$secs")
gotsym=$(awk '$8 == "_GLOBAL_OFFSET_TABLE_" { print $2 }' <<< "$syms")
expect_eq "_GLOBAL_OFFSET_TABLE_ after 8192 entries" $((16#$got + 32768)) $((16#$gotsym))
capture dyn llvm-readelf -d biggot.so
expect_contains "DT_PPC_GOT names the header" "$(printf '%x' $((16#$gotsym)))" "$(grep PPC_GOT <<< "$dyn")"

# General-dynamic and initial-exec sequences need a thread-local symbol: a
# local one that is not (here the section symbol of .data, which the
# assembler picks for a variable it was told is thread-local but placed in
# .data) is an ordinary error naming the object, for every flavour and
# output kind; the same sequences against a variable in .tbss link.
for flavour in "powerpc64le-linux-gnu 64" "powerpc64-linux-gnu 64" "powerpc-linux-gnu 32"; do
  set -- $flavour
  triple=$1 bits=$2
  for place in data tbss; do
    {
      [ "$bits" = 64 ] && echo '        .abiversion 2'
      echo '        .text'
      echo '        .globl f'
      if [ "$bits" = 64 ]; then
        echo 'f:      addis 3, 2, x@got@tlsgd@ha'
        echo '        addi 3, 3, x@got@tlsgd@l'
        echo '        addis 4, 2, x@got@tprel@ha'
        echo '        ld 4, x@got@tprel@l(4)'
      else
        echo 'f:      addi 3, 31, x@got@tlsgd'
        echo '        lwz 4, x@got@tprel(31)'
      fi
      echo '        blr'
      if [ $place = data ]; then
        echo '        .data'
        echo 'x:      .long 0'
      else
        echo '        .section .tbss, "awT", @nobits'
        echo 'x:      .space 4'
      fi
    } > "tls-$place.s"
    compile_for "$triple" "tls-$place-$triple.o" "tls-$place.s"
    for kind in -shared -static; do
      run_bounded link "$QUARN" $kind -e f -o "tls-$place-$triple$kind" "tls-$place-$triple.o"
      if [ $place = data ]; then
        expect_clean_failure "$triple $kind: TLS sequence on a .data symbol" link \
          "tls-data-$triple.o: TLS relocation" "tls-$place-$triple$kind"
        expect_contains "$triple $kind: why" "which is not thread-local" "$link_err"
      else
        expect_eq "$triple $kind: TLS sequence on a .tbss symbol ($link_err)" 0 "$link_status"
      fi
    done
  done
done

# A 32-bit PIC call whose addend says r30 holds .got2 + 0x8000, in an
# object without .got2, is an error naming the object and the call.
write_file nogot2.s <<'ASM'
        .text
        .globl g
g:      bl f+32768@plt
        blr
ASM
compile_for powerpc-linux-gnu nogot2.o nogot2.s
for kind in -shared -pie; do
  run_bounded link "$QUARN" $kind -o "nogot2$kind" nogot2.o
  expect_clean_failure "$kind: .got2 call without .got2" link \
    "nogot2.o: PLT call at section 2 offset 0 needs a .got2 section, which the object lacks" \
    "nogot2$kind"
done
