# R_ARM_BASE_PREL against a local symbol measures from the GOT origin: the
# word becomes GOT_ORG + addend - place, whatever the symbol's own address.
source "$QUARN_E2E_LIB"

write_file base.s <<'ASM'
        .syntax unified
        .text
        .global _start
_start: mov     r7, #1
        mov     r0, #0
        svc     #0

        .data
        .align  2
local:  .word   0
        .global here
here:   .word   0x10
        .reloc  here, R_ARM_BASE_PREL, local
        @ A GOT entry, so that the GOT exists.
        .word   ext(GOT_PREL)
        .global ext
ext:    .word   0
ASM
compile_arm base.o base.s

expect_contains "input relocation" "R_ARM_BASE_PREL" "$(llvm-readelf -r base.o)"

run_capture link "$QUARN" -static -o base base.o
expect_eq "link status" 0 "$link_status"
expect_eq "link messages" "" "$link_err"

# Addresses from the output's headers and symbol table.
# GOT_ORG is where _GLOBAL_OFFSET_TABLE_ points.
got_org=$(llvm-readelf -s base | awk '$8 == "_GLOBAL_OFFSET_TABLE_" { print $2 }')
[ -n "$got_org" ] || fail "no _GLOBAL_OFFSET_TABLE_ in the output"
here=$(llvm-readelf -s base | awk '$8 == "here" { print $2 }')
[ -n "$here" ] || fail "no symbol here in the output"

# The little-endian word at HERE, from the hex dump of .data.
word=
while read -r addr w1 w2 w3 w4 _; do
  [[ $addr =~ ^[0-9a-f]+$ ]] || continue
  i=0
  for w in $w1 $w2 $w3 $w4; do
    if (( 0x$addr + 4 * i == 0x$here )); then word=$w; fi
    i=$((i + 1))
  done
done < <(llvm-objdump -s -j .data base)
[ ${#word} -eq 8 ] || fail "no word at $here in the dump of .data"
value=$(( 0x${word:6:2}${word:4:2}${word:2:2}${word:0:2} ))
expect_eq "BASE_PREL value" $(( (0x$got_org + 0x10 - 0x$here) & 0xffffffff )) "$value"
run_capture run run_arm ./base
expect_eq "program runs" 0 "$run_status"
