# MIPS16 function and call stubs: standard code calls (and takes the
# address of) MIPS16 functions through their .mips16.fn stubs, MIPS16 code
# calls standard functions through .mips16.call stubs, for global and local
# functions; stubs nothing needs are dropped; a MIPS16 function of a shared
# object is exported at its stub. The program runs under qemu.
source "$QUARN_E2E_LIB"
require_tools qemu-mipsel

src=$QUARN_SOURCE_DIR/tests/linker/targets/mips
flags=(-mno-abicalls -fno-pic)
compile_for mipsel-linux-gnu stubs.o "$src/mips16-stubs.s" "${flags[@]}"
compile_for mipsel-linux-gnu main.o "$src/mips16-main.c" "${flags[@]}" -ffreestanding -nostdlib -O2

# section_field SECTIONS NAME N: the Nth field after NAME in the section
# line of NAME in a section table dump (2 address, 4 size).
section_field() {
  awk -v name="$2" -v n="$3" '{ for (i = 1; i < NF; i++) if ($i == name) { print $(i + n); exit } }' \
    <<< "$1"
}

# symbol_index OBJECT NAME: NAME's index in OBJECT's symbol table.
symbol_index() {
  local syms
  syms=$(llvm-readelf -s "$1")
  awk -v name="$2" '$8 == name { sub(":", "", $1); print $1; exit }' <<< "$syms"
}
lm16=$(symbol_index stubs.o lm16)
lstd=$(symbol_index stubs.o lstd)
python3 "$QUARN_SOURCE_DIR/tests/lib/corrupt-elf.py" stubs.o m16.o \
  rel,.rel.text,0,type,100 rel,.rel.text,1,type,100 rel,.rel.text,2,sym,"$lm16" \
  rel,.rel.mips16.fn.lm16,0,sym,"$lm16" rel,.rel.mips16.fn.lm16,1,sym,"$lm16" \
  rel,.rel.mips16.fn.lm16,2,sym,"$lm16" \
  rel,.rel.mips16.call.lstd,0,sym,"$lstd" rel,.rel.mips16.call.lstd,1,sym,"$lstd" \
  sym,m16_add,other,0xf0 sym,m16_call_std,other,0xf0 sym,m16_call_lstd,other,0xf0 \
  sym,lm16,other,0xf0 sym,lonely16,other,0xf0

# 1 + 2 through m16_add's stub (+1000); 5 through std_fn's call stub
# (+100) doubled; the stub's address through a pointer; 1 through lstd's
# call stub (+300) tripled; 5 + 6 through lm16's stub (+2000).
expected=$'1003\n210\n1007\n903\n2011'
run_capture link "$QUARN" -static -o prog main.o m16.o
expect_eq "link status ($link_err)" 0 "$link_status"
run_capture run qemu-mipsel ./prog
expect_eq "exit status" 0 "$run_status"
expect_eq "calls through the stubs" "$expected" "$run_out"

# Garbage collection keeps the stubs: nothing but the linker reaches them.
run_capture link "$QUARN" -static --gc-sections -o prog-gc main.o m16.o
expect_eq "gc link status ($link_err)" 0 "$link_status"
run_capture run qemu-mipsel ./prog-gc
expect_eq "gc: calls through the stubs" "$expected" "$run_out"

run_capture driver clang --target=mipsel-linux-gnu "${flags[@]}" -nostdlib -static \
  --ld-path="$QUARN" -o driver main.o m16.o
expect_eq "driver link status ($driver_err)" 0 "$driver_status"
run_capture run qemu-mipsel ./driver
expect_eq "driver-linked calls through the stubs" "$expected" "$run_out"

# A second function stub for m16_add, in a later object, is dropped: the
# first one stays the way in.
write_file dup.s <<'ASM'
        .section .mips16.fn.m16_add, "ax", @progbits
        .reloc  ., R_MIPS_NONE, m16_add
        addiu   $4, $4, 5000
        j       m16_add
        nop
ASM
compile_for mipsel-linux-gnu dup.o dup.s "${flags[@]}"
run_capture link "$QUARN" -static -o prog-dup main.o m16.o dup.o
expect_eq "second stub link status ($link_err)" 0 "$link_status"
run_capture run qemu-mipsel ./prog-dup
expect_eq "second stub: calls through the first" "$expected" "$run_out"

# With the MIPS16 side marked position-independent, the non-PIC calls reach
# m16_add through an LA25 stub that loads $25 and goes on to its function
# stub.
flags_word=$(llvm-readelf -h m16.o | awk '/Flags:/ { print $2; exit }' | tr -d ,)
python3 "$QUARN_SOURCE_DIR/tests/lib/corrupt-elf.py" m16.o m16-pic.o \
  ehdr,e_flags,$((flags_word | 0x6))
run_capture link "$QUARN" -static -o prog-pic main.o m16-pic.o
expect_eq "PIC link status ($link_err)" 0 "$link_status"
capture syms llvm-readelf -s prog-pic
expect_contains "LA25 stub in front of the function stub" ".pic.m16_add" "$syms"
run_capture run qemu-mipsel ./prog-pic
expect_eq "PIC: calls through the stubs" "$expected" "$run_out"

# A call stub for MIPS16 code and a function stub of a function no
# standard code reaches are left out: nothing of them is written, and they
# take no room.
capture sections llvm-readelf -S prog
for stub in .mips16.call.m16_add .mips16.fn.lonely16; do
  capture dump llvm-objdump -s -j "$stub" prog
  expect_not_contains "$stub is dropped" "07008424" "$dump"
  expect_eq "$stub takes no room" 000000 "$(section_field "$sections" "$stub" 4)"
done
# The second stub of m16_add, dropped, leaves the first one's section as
# it was.
capture dup_sections llvm-readelf -S prog-dup
for name in .mips16.fn.m16_add .mips16.fn.lonely16; do
  expect_eq "$name with the dropped second stub" \
    "$(section_field "$sections" "$name" 2) $(section_field "$sections" "$name" 4)" \
    "$(section_field "$dup_sections" "$name" 2) $(section_field "$dup_sections" "$name" 4)"
done
capture dump llvm-objdump -s -j .mips16.fn.m16_add prog
expect_contains "the needed stub is written" "e8038424" "$dump"

# Exported from a shared object, a MIPS16 function with a stub is the stub:
# its even address and size, without the MIPS16 mark.
write_file lib.s <<'ASM'
        .text
        .globl  m16_twice
        .type   m16_twice, @function
m16_twice:
        .2byte  0xe820, 0xe489
        .section .mips16.fn.m16_twice, "ax", @progbits
        .reloc  ., R_MIPS_NONE, m16_twice
        nop
        nop
ASM
compile_for mipsel-linux-gnu lib0.o lib.s
python3 "$QUARN_SOURCE_DIR/tests/lib/corrupt-elf.py" lib0.o lib.o sym,m16_twice,other,0xf0
run_capture shlink "$QUARN" -shared -o lib.so lib.o
expect_eq "shared link status ($shlink_err)" 0 "$shlink_status"
capture sections llvm-readelf -S lib.so
stub_addr=$(awk '$2 == ".mips16.fn.m16_twice" { print $4; exit }' <<< "$sections")
capture dynsyms llvm-readelf --dyn-syms lib.so
expect_contains "exported at the stub" "$stub_addr     8 FUNC    GLOBAL DEFAULT " "$dynsyms"

# A stub whose only relocation names no symbol serves nothing.
python3 "$QUARN_SOURCE_DIR/tests/lib/corrupt-elf.py" lib.o nosym.o rel,.rel.mips16.fn.m16_twice,0,sym,0
run_capture bad "$QUARN" -shared -o bad.so nosym.o
expect_eq "stub without a target fails" 1 "$bad_status"
expect_contains "stub without a target" \
  "no relocation found in mips16 stub section '.mips16.fn.m16_twice'" "$bad_err"
