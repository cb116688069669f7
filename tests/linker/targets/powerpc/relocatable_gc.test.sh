# PowerPC relocatable output, kept relocations and garbage collection: a -r
# link of two objects links on and runs; --emit-relocs keeps the input
# relocation types; --gc-sections on ELFv1 code follows calls through the
# .opd descriptors and drops only the unused function; a malformed .opd is
# an ordinary error naming the object, and so is nothing worse than a
# warning for a symbol far past the descriptors; --icf=safe folds only
# functions whose address is not taken. A REL relocation section is an
# ordinary error.
source "$QUARN_E2E_LIB"

require_tools qemu-ppc64le qemu-ppc64 qemu-ppc

SRC="$QUARN_SOURCE_DIR/tests/linker/targets/powerpc/freestanding.c"

write_file extra.c <<'C'
int extra_value(int x) { return x + 1; }
C

declare -A qemu_of=([powerpc64le-linux-gnu]=qemu-ppc64le [powerpc64-linux-gnu]=qemu-ppc64
                    [powerpc-linux-gnu]=qemu-ppc)
for flavour in "powerpc64le-linux-gnu qemu-ppc64le" "powerpc64-linux-gnu qemu-ppc64" \
               "powerpc-linux-gnu qemu-ppc"; do
  set -- $flavour
  triple=$1 qemu=$2
  compile_for "$triple" "main-$triple.o" "$SRC" -ffreestanding -nostdlib -O2 -fPIC
  compile_for "$triple" "extra-$triple.o" extra.c -O2 -fPIC
  run_capture rlink "$QUARN" -r -o "both-$triple.o" "main-$triple.o" "extra-$triple.o"
  expect_eq "$triple: -r link ($rlink_err)" 0 "$rlink_status"
  run_capture link "$QUARN" -static -o "both-$triple" "both-$triple.o"
  expect_eq "$triple: final link ($link_err)" 0 "$link_status"
  run_capture run "$qemu" "./both-$triple"
  expect_eq "$triple: exit status" 22 "$run_status"
  capture syms llvm-readelf -s "both-$triple.o"
  expect_contains "$triple: -r keeps the second object's symbol" "extra_value" "$syms"
done

# --emit-relocs: the executable keeps the relocations of its code. Without
# the TLS rewrites they keep their input types.
run_capture link "$QUARN" -static --emit-relocs --no-tls-optimize -o emit-plain \
  main-powerpc64le-linux-gnu.o
expect_eq "--emit-relocs link ($link_err)" 0 "$link_status"
capture relocs llvm-readelf -r --wide emit-plain
expect_contains "kept REL24" "R_PPC64_REL24" "$relocs"
expect_contains "kept TOC16_HA" "R_PPC64_TOC16_HA" "$relocs"
expect_contains "kept GOT_TLSGD16_HA" "R_PPC64_GOT_TLSGD16_HA" "$relocs"
run_capture run qemu-ppc64le ./emit-plain
expect_eq "--emit-relocs program runs" 22 "$run_status"

# With them, the records describe the instructions written: the
# general-dynamic sequence of gd_var is (64-bit: NONE,) TPREL16_HA,
# TPREL16_LO and a NONE for the call, and the ELFv2 .TOC. set-up, now lis and addi of the
# TOC base, carries ADDR16_HA and ADDR16_LO.
for flavour in "powerpc64le-linux-gnu R_PPC64 0" "powerpc64-linux-gnu R_PPC64 2" \
               "powerpc-linux-gnu R_PPC 2"; do
  set -- $flavour
  triple=$1 prefix=$2 d=$3
  run_capture link "$QUARN" -static --emit-relocs -o "emit-$triple" "main-$triple.o"
  expect_eq "$triple: --emit-relocs link ($link_err)" 0 "$link_status"
  capture relocs llvm-readelf -r --wide "emit-$triple"
  gd=$(awk '/ gd_var | __tls_get_addr / && n < 4 { print $1, $3; n++ }' <<< "$relocs")
  expect_not_contains "$triple: no GD GOT relocation left" "GOT_TLSGD" "$relocs"
  # 64-bit code builds the GOT address with a high and a low half, 32-bit
  # code with one 16-bit offset.
  if [ "$prefix" = R_PPC ]; then
    gd="0 ${prefix}_NONE $gd"
  fi
  set -- $gd
  expect_eq "$triple: GD records" \
    "${prefix}_NONE ${prefix}_TPREL16_HA ${prefix}_TPREL16_LO ${prefix}_NONE" "$2 $4 $6 $8"
  # The marker's record moved onto the low halfword of the call's slot.
  expect_eq "$triple: marker record on the rewritten call" $((16#$7)) $((16#$5 - d))
  run_capture run "${qemu_of[$triple]}" "./emit-$triple"
  expect_eq "$triple: program with kept relocations runs" 22 "$run_status"
done
capture relocs llvm-readelf -r --wide emit-powerpc64le-linux-gnu
expect_contains ".TOC. set-up as absolute halves" "R_PPC64_ADDR16_HA" "$(grep '\.TOC\.' <<< "$relocs")"
expect_not_contains "no REL16 left for .TOC." "REL16" "$(grep '\.TOC\.' <<< "$relocs")"

# 32-bit PIC calls through the PLT name their object's .got2 (+0x8000) in
# the addend; combined, the second object's .got2 moved by the first one's
# size, and so did its addend. Addends below 0x8000 stay.
write_file first.s <<'ASM'
        .section .got2, "aw"
        .long 0, 0
        .text
        .globl h
h:      blr
ASM
write_file second.s <<'ASM'
        .section .got2, "aw"
        .long 0, 0, 0, 0
        .text
        .globl g
g:      bl f+32768@plt
        bl f@plt
ASM
compile_for powerpc-linux-gnu first.o first.s
compile_for powerpc-linux-gnu second.o second.s
run_capture rlink "$QUARN" -r -o got2.o first.o second.o
expect_eq "32-bit -r ($rlink_err)" 0 "$rlink_status"
capture relocs llvm-readelf -r got2.o
expect_eq ".got2 addends" "f + 8008
f + 0" "$(grep -o 'f + [0-9a-f]*' <<< "$relocs")"

# Garbage collection through ELFv1 descriptors.
write_file gc.c <<'C'
int used(int x) { return x + 6; }
int unused(int x) { return x * 9; }
void _start(void)
{
  register long r0 __asm__("r0") = 1;
  register long r3 __asm__("r3") = used(1);
  __asm__ volatile("sc" : : "r"(r0), "r"(r3));
  for (;;)
    ;
}
C
compile_for powerpc64-linux-gnu gc.o gc.c -O1 -mabi=elfv1 -ffunction-sections -fno-inline
run_capture link "$QUARN" -static --gc-sections --print-gc-sections -o gc gc.o
expect_eq "gc link ($link_err)" 0 "$link_status"
expect_contains "unused function dropped" ".text.unused" "$link_err"
expect_not_contains "used function kept" ".text.used" "$link_err"
run_capture run qemu-ppc64 ./gc
expect_eq "collected program runs" 7 "$run_status"

# A relocation of .opd past its descriptors.
write_file badopd.s <<'ASM'
        .section .opd, "aw"
        .p2align 3
        .globl f
f:      .quad .Lf, .TOC.@tocbase, 0
        .reloc 64, R_PPC64_ADDR64, .Lf
        .text
.Lf:    blr
ASM
compile_for powerpc64-linux-gnu badopd.o badopd.s
run_bounded link "$QUARN" -static -e f -o badopd badopd.o
expect_clean_failure "malformed .opd" link "badopd.o" badopd

# A global symbol in .opd whose value lies far past the descriptors: as a
# garbage-collection root it names no descriptor, so nothing is read from
# where it points, and the link says why the symbol is odd rather than
# failing inside.
write_file faropd.s <<'ASM'
        .section .opd, "aw"
        .p2align 3
        .globl f
f:      .quad .Lf, .TOC.@tocbase, 0
        .globl far
        .set far, f + 0x1000000
        .text
.Lf:    blr
ASM
compile_for powerpc64-linux-gnu faropd.o faropd.s
run_bounded link "$QUARN" -static --gc-sections -e f -u far -o faropd faropd.o
case $link_status in
  0) expect_contains "symbol far past .opd: warned about" "far" "$link_err" ;;
  1) expect_clean_failure "symbol far past .opd" link "far" faropd ;;
  *) fail "symbol far past .opd: status $link_status" ;;
esac
expect_not_contains "symbol far past .opd: no internal error" "internal error" "$link_err"

# --icf=safe: only branches leave a function's address unused, so of three
# identical functions the two that are only called fold into one and the
# one whose address is stored stays apart; the program still adds up.
write_file icf.c <<'C'
__attribute__((noinline)) int twice_a(int x) { return x * 2 + 1; }
__attribute__((noinline)) int twice_b(int x) { return x * 2 + 1; }
__attribute__((noinline)) int twice_c(int x) { return x * 2 + 1; }
int (*volatile fp)(int) = twice_c;
void _start(void)
{
  register long r0 __asm__("r0") = 1;
  register long r3 __asm__("r3") = twice_a(1) + twice_b(2) + fp(3);
  __asm__ volatile("sc" : : "r"(r0), "r"(r3));
  for (;;)
    ;
}
C
compile_for powerpc64le-linux-gnu icf.o icf.c -O1 -ffunction-sections -fno-inline
run_capture link "$QUARN" -static --icf=safe --print-icf-sections -o icf icf.o
expect_eq "icf link ($link_err)" 0 "$link_status"
expect_contains "called-only twin folded" "ICF folding section '.text.twice_b'" "$link_err"
expect_not_contains "address-taken twin kept apart" ".text.twice_c" "$link_err"
run_capture run qemu-ppc64le ./icf
expect_eq "folded program runs" 15 "$run_status"

# A descriptor whose code word names a local symbol with a section index
# past the object's sections: the symbol is reported, the descriptor
# names no code, and nothing looks up a section that is not there.
write_file opdsec.s <<'ASM'
        .section .opd, "aw"
        .p2align 3
        .globl f, _start
f:      .quad .Lf, .TOC.@tocbase, 0
_start: .quad .Ls, .TOC.@tocbase, 0
        .text
.Lf:    blr
.Ls:    bl f
        nop
ASM
compile_for powerpc64-linux-gnu opdsec.o opdsec.s
python3 - opdsec.o <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
shoff, = struct.unpack_from(">Q", data, 0x28)
shentsize, shnum = struct.unpack_from(">HH", data, 0x3a)
for i in range(shnum):
    sh = shoff + i * shentsize
    sh_type, = struct.unpack_from(">I", data, sh + 4)
    if sh_type == 2:  # SHT_SYMTAB
        offset, size = struct.unpack_from(">QQ", data, sh + 0x18)
        for sym in range(offset, offset + size, 24):
            if data[sym + 4] & 0xf == 3:  # the section symbols
                struct.pack_into(">H", data, sym + 6, 0xda02)
open(sys.argv[1], "wb").write(bytes(data))
PY
run_bounded link "$QUARN" -static -o opdsec opdsec.o
expect_clean_failure "descriptor naming a section past the object's" link \
  "opdsec.o: local symbol" opdsec
expect_contains "the bad index is named" "section index 55810 out of range" "$link_err"

# A REL relocation section (R_PPC_ADDR32, R_PPC64_ADDR64) is an ordinary
# error.
expect_rel_section_refused 32 big 20 1
expect_rel_section_refused 64 big 21 38
