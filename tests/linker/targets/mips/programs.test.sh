# Freestanding programs in every MIPS flavour: o32 little- and big-endian,
# n64 (composed three-type relocations) and n32. Each links with quarn
# -static, directly and through the compiler driver, and runs under qemu:
# it prints through a pointer table and exits with 2 + 5 * 8, which needs
# the high/low pairs, data words, gp-relative data and the jump to the
# second object right.
source "$QUARN_E2E_LIB"

src=$QUARN_SOURCE_DIR/tests/linker/targets/mips
flags=(-mno-abicalls -fno-pic -ffreestanding -nostdlib -O2)

check_flavour() {
  local triple=$1 qemu=$2 class=$3
  compile_for "$triple" "main-$triple.o" "$src/freestanding-main.c" "${flags[@]}"
  compile_for "$triple" "helper-$triple.o" "$src/freestanding-helper.c" "${flags[@]}"

  run_capture link "$QUARN" -static -o "prog-$triple" "main-$triple.o" "helper-$triple.o"
  expect_eq "$triple: link status ($link_err)" 0 "$link_status"
  capture header llvm-readelf -h "prog-$triple"
  expect_contains "$triple: class" "$class" "$header"
  run_capture run "$qemu" "./prog-$triple"
  expect_eq "$triple: exit status" 42 "$run_status"
  expect_eq "$triple: output" "hello from quarn" "$run_out"

  run_capture driver clang --target="$triple" "${flags[@]}" -static \
    --ld-path="$QUARN" -o "driver-$triple" "main-$triple.o" "helper-$triple.o"
  expect_eq "$triple: driver link status ($driver_err)" 0 "$driver_status"
  run_capture run "$qemu" "./driver-$triple"
  expect_eq "$triple: driver-linked exit status" 42 "$run_status"
  expect_eq "$triple: driver-linked output" "hello from quarn" "$run_out"
}

check_flavour mipsel-linux-gnu qemu-mipsel ELF32
check_flavour mips-linux-gnu qemu-mips ELF32
check_flavour mips64el-linux-gnuabi64 qemu-mips64el ELF64
check_flavour mips64el-linux-gnuabin32 qemu-mipsn32el ELF32

# The n64 objects carry three-type records (HIGHEST/HIGHER/HI16/LO16 of
# each address): the linked program must hold the whole 64-bit address.
capture relocs llvm-readelf -r main-mips64el-linux-gnuabi64.o
expect_contains "n64 composed records" "R_MIPS_HIGHEST" "$relocs"

# _gp lies 0x7ff0 bytes into .sdata, where the gp-relative counter lives.
capture syms llvm-readelf -s -S prog-mipsel-linux-gnu
sdata=$(sed -n 's/.* \.sdata  *PROGBITS  *\([0-9a-f]*\) .*/\1/p' <<< "$syms")
gp=$(awk '$NF == "_gp" { print $2 }' <<< "$syms")
[ -n "$sdata" ] || fail "no .sdata in the o32 program"
expect_eq "_gp" "$(printf '%08x' $((0x$sdata + 0x7ff0)))" "$gp"

# .reginfo (o32) and every register-information option of .MIPS.options
# (n64) carry the output's gp value; .reginfo ORs the inputs' masks.
capture info llvm-readelf -A prog-mipsel-linux-gnu
expect_contains ".reginfo gp value" "GP: 0x$(printf '%X' $((0x$gp)))" "$info"
capture syms64 llvm-readelf -s prog-mips64el-linux-gnuabi64
gp64=$(awk '$NF == "_gp" { print $2 }' <<< "$syms64")
capture info64 llvm-readelf -A prog-mips64el-linux-gnuabi64
options_gp=$(grep -c "GP: 0x$(printf '%X' $((0x$gp64)))\$" <<< "$info64" || true)
expect_eq "patched register-information options" 2 "$options_gp"
