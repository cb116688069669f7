# SPARC PLT layouts in real links: a 32-bit and a 64-bit shared object with
# one call through the PLT give the golden first entries; a 64-bit shared
# object with 32770 PLT calls reaches the far area, and an IFUNC it defines
# and calls gets an entry after all of them, where its JMP_IREL
# relocation, the call and the written entry agree.
source "$QUARN_E2E_LIB"

write_file one.c <<'C'
void ext(void);
void call_ext(void) { ext(); }
C

hexwords() {  # FILE OFFSET COUNT: COUNT big-endian words at OFFSET
  od -A n -t x1 -v -j "$2" -N $((4 * $3)) "$1" | tr -d ' \n'
}
section_field() {  # FILE NAME FIELD(4 address, 5 offset, 6 size)
  llvm-readelf -S --wide "$1" | awk -v n="$2" -v f="$3" '$2 == n { print $f }'
}

for size in 32 64; do
  if [ $size = 32 ]; then T=sparc-linux-gnu; else T=sparc64-linux-gnu; fi
  compile_for $T one-$size.o one.c -fintegrated-as -O1 -fPIC
  run_capture link "$QUARN" -shared -o one-$size.so one-$size.o
  expect_eq "$size-bit link: $link_err" 0 "$link_status"
  off=$((16#$(section_field one-$size.so .plt 5)))
  addr=$((16#$(section_field one-$size.so .plt 4)))
  if [ $size = 32 ]; then
    expect_eq "32-bit PLT size" 64 $((16#$(section_field one-32.so .plt 6)))
    expect_eq "32-bit reserved entries" "$(printf '0%.0s' $(seq 96))" "$(hexwords one-32.so $off 12)"
    expect_eq "32-bit entry" "0300003030bffff30100000001000000" \
      "$(hexwords one-32.so $((off + 48)) 4)"
    slot=$((addr + 48))
  else
    expect_eq "64-bit PLT size" 160 $((16#$(section_field one-64.so .plt 6)))
    expect_eq "64-bit entry" "03000080306fffe7$(printf '01000000%.0s' 1 2 3 4 5 6)" \
      "$(hexwords one-64.so $((off + 128)) 8)"
    slot=$((addr + 128))
  fi
  capture relocs llvm-readelf -r one-$size.so
  expect_contains "$size-bit JMP_SLOT at the first entry" \
    "$(printf '%0*x' $((size / 4)) $slot)" "$(grep JMP_SLOT <<< "$relocs")"
done

# The far area.
T=sparc64-linux-gnu
N=32770
{
  echo '  .text'
  echo '  .globl caller'
  echo '  .type caller, @function'
  echo 'caller:'
  awk -v n=$N 'BEGIN { for (i = 0; i < n; ++i) printf "  call f%d\n  nop\n", i }'
  echo '  call pick'
  echo '  nop'
  echo '  retl'
  echo '  nop'
  echo '  .globl pick'
  echo '  .hidden pick'
  echo '  .type pick, @gnu_indirect_function'
  echo 'pick:'
  echo '  retl'
  echo '  nop'
} > many.s
compile_for $T many.o many.s -fintegrated-as
run_capture link "$QUARN" -shared -o many.so many.o
expect_eq "far link: $link_err" 0 "$link_status"
off=$((16#$(section_field many.so .plt 5)))
addr=$((16#$(section_field many.so .plt 4)))
size=$((16#$(section_field many.so .plt 6)))
# 32770 regular entries and the IFUNC one: slots 4 to 32774, that is 7
# far entries in one block (and their pointer words).
expect_eq "far PLT size" $((0x100000 + 7 * 32)) $size
# Regular entry 32765 is slot 32768, the first far one.
far=$((off + 0x100000))
expect_eq "first far entry" "8a10000f4000000201000000c25be0a483c3c0019e100005" \
  "$(hexwords many.so $far 6)"
capture relocs llvm-readelf -r --wide many.so
expect_contains "JMP_SLOT of the first far entry" \
  "$(printf '%016x' $((addr + 0x100000)))" "$(grep 'JMP_SLOT.* f32764 ' <<< "$relocs")"
# The IFUNC entry is far entry 6 (slot 32774).
ifunc=$((addr + 0x100000 + 6 * 24))
# (llvm-readelf does not name type 248, R_SPARC_JMP_IREL.)
expect_contains "JMP_IREL at the IFUNC entry" "$(printf '%016x' $ifunc)  00000000000000f8" \
  "$relocs"
caller=$((16#$(llvm-readelf --dyn-syms --wide many.so | awk '$8 == "caller" { print $2 }')))
call=$((caller + 8 * N))
capture dis llvm-objdump -d --no-show-raw-insn --start-address=$call --stop-address=$((call + 4)) \
  many.so
expect_contains "the call reaches the IFUNC entry" "call $((ifunc - call))" "$dis"
