# The bytes of a dynamic executable's PLT, .got.plt and .rela.plt with one
# called shared-library function, and of a static executable with an IFUNC
# called through an IRELATIVE entry: the exact words and slots.
source "$QUARN_E2E_LIB"

A64=aarch64-linux-gnu

write_file lib.s <<'ASM'
        .text
        .globl  ext
        .type   ext, %function
ext:    ret
ASM
write_file call.s <<'ASM'
        .text
        .globl  _start
_start: bl      ext
        ret
ASM
write_file ifunc.s <<'ASM'
        .text
        .type   impl, %function
impl:   ret
        .type   pick, %function
pick:   adrp    x0, impl
        add     x0, x0, :lo12:impl
        ret
        .globl  chosen
        .type   chosen, %gnu_indirect_function
        .set    chosen, pick
        .globl  _start
_start: bl      chosen
        adrp    x1, __rela_iplt_start
        adrp    x2, __rela_iplt_end
        ret
ASM
compile_for $A64 lib.o lib.s
compile_for $A64 call.o call.s
compile_for $A64 ifunc.o ifunc.s

run_capture link "$QUARN" -shared -o libext.so lib.o
expect_eq "library link" 0 "$link_status"
run_capture link "$QUARN" --dynamic-linker /lib/ld-linux-aarch64.so.1 -o dyn call.o libext.so
expect_eq "dynamic link" 0 "$link_status"

section() {
  llvm-readelf -S --wide "$1" | sed 's/^ *\[ *[0-9]*\]//' | awk -v n="$2" '$1 == n { print $3, $4, $5 }'
}
read plt_addr plt_off plt_size <<< "$(section dyn .plt)"
read gp_addr gp_off gp_size <<< "$(section dyn .got.plt)"
expect_eq ".plt size" 000030 "$plt_size"
expect_eq ".got.plt size" 000020 "$gp_size"

# The words of the first entry and the one lazy entry, computed from the
# section addresses.
plt=$((16#$plt_addr)); gp=$((16#$gp_addr))
adrp() {
  local pages=$(( (($1 & ~0xfff) - ($2 & ~0xfff)) >> 12 & 0x1fffff ))
  printf '%d' $(( (pages & 3) << 29 | (pages >> 2) << 5 ))
}
expected=(
  $((0xa9bf7bf0))
  $((0x90000010 | $(adrp $((gp + 16)) $((plt + 4)))))
  $((0xf9400211 | (((gp + 16) & 0xfff) / 8) << 10))
  $((0x91000210 | ((gp + 16) & 0xfff) << 10))
  $((0xd61f0220)) $((0xd503201f)) $((0xd503201f)) $((0xd503201f))
  $((0x90000010 | $(adrp $((gp + 24)) $((plt + 32)))))
  $((0xf9400211 | (((gp + 24) & 0xfff) / 8) << 10))
  $((0x91000210 | ((gp + 24) & 0xfff) << 10))
  $((0xd61f0220))
)
actual=($(od -A n -t u4 -j $((16#$plt_off)) -N 48 --endian=little dyn))
expect_eq "PLT words" "${expected[*]}" "${actual[*]}"
slots=($(od -A n -t u8 -j $((16#$gp_off)) -N 32 --endian=little dyn))
expect_eq ".got.plt reserved words and slot" "0 0 0 $plt" "${slots[*]}"
capture relocs llvm-readelf -r --wide dyn
slot_hex=$(printf '%016x' $((gp + 24)))
line=$(grep R_AARCH64_JUMP_SLOT <<< "$relocs")
expect_contains "jump slot offset" "$slot_hex" "$line"
expect_contains "jump slot symbol" "ext" "$line"

# Static IFUNC: one IRELATIVE entry at .plt offset 32 whose slot is at
# .got.plt offset 24, and the iplt symbols around its one relocation.
run_capture link "$QUARN" -static -o stat ifunc.o
expect_eq "static link" 0 "$link_status"
read plt_addr plt_off plt_size <<< "$(section stat .plt)"
read gp_addr gp_off gp_size <<< "$(section stat .got.plt)"
capture relocs llvm-readelf -r --wide stat
expect_contains "IRELATIVE slot" "$(printf '%016x' $((16#$gp_addr + 24)))  0000000000000408 R_AARCH64_IRELATIVE" "$relocs"
capture dis llvm-objdump -d --no-show-raw-insn stat
call=$(grep -E "bl[[:space:]]" <<< "$dis" | sed -n 1p)
expect_contains "call goes to the IRELATIVE entry" "$(printf '%x' $((16#$plt_addr + 32)))" "$call"
capture syms llvm-readelf -s --wide stat
start=$(awk '$8 == "__rela_iplt_start" { print $2 }' <<< "$syms")
end=$(awk '$8 == "__rela_iplt_end" { print $2 }' <<< "$syms")
expect_eq "iplt span" 24 $((16#$end - 16#$start))
