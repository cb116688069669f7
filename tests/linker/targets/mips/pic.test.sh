# Position-independent freestanding programs in every MIPS flavour (o32,
# n64 and n32, both byte orders), linked -static: local data through GOT
# page entries (GOT16/LO16 pairs in o32, GOT_PAGE/GOT_OFST in n64), calls
# through the GOT (CALL16), _gp_disp prologues, general-dynamic and
# initial-exec thread-local words, and a non-PIC entry that reaches the PIC
# code through an LA25 stub; once more with the large-GOT pairs of -mxgot. The program prints and exits with 47 only
# when all of that holds.
source "$QUARN_E2E_LIB"
require_tools qemu-mipsel qemu-mips qemu-mips64el qemu-mips64 qemu-mipsn32el qemu-mipsn32

src=$QUARN_SOURCE_DIR/tests/linker/targets/mips

check_flavour() {
  local triple=$1 qemu=$2
  compile_for "$triple" "start-$triple.o" "$src/pic-start.c" -O2 -ffreestanding \
    -mno-abicalls -fno-pic
  compile_for "$triple" "main-$triple.o" "$src/pic-main.c" -O2 -ffreestanding -fPIC

  run_capture link "$QUARN" -static -o "prog-$triple" "start-$triple.o" "main-$triple.o"
  expect_eq "$triple: link status ($link_err)" 0 "$link_status"
  expect_contains "$triple: abicalls mixing" "linking abicalls files with non-abicalls files" \
    "$link_err"
  run_capture run "$qemu" "./prog-$triple"
  expect_eq "$triple: exit status" 47 "$run_status"
  expect_eq "$triple: output" "pic ok" "$run_out"

  # The non-PIC jump lands on a 16-byte stub named after its target.
  capture syms llvm-readelf -s "prog-$triple"
  expect_contains "$triple: LA25 stub symbol" "16 FUNC    LOCAL  DEFAULT" \
    "$(grep '\.pic\.pic_main' <<< "$syms")"

  run_capture driver clang --target="$triple" -static -nostdlib --ld-path="$QUARN" \
    -o "driver-$triple" "start-$triple.o" "main-$triple.o"
  expect_eq "$triple: driver link status ($driver_err)" 0 "$driver_status"
  run_capture run "$qemu" "./driver-$triple"
  expect_eq "$triple: driver-linked exit status" 47 "$run_status"

  # The same with a GOT reached through 32-bit offsets (GOT_HI16/GOT_LO16,
  # CALL_HI16/CALL_LO16 pairs).
  compile_for "$triple" "xgot-$triple.o" "$src/pic-main.c" -O2 -ffreestanding -fPIC -mxgot
  run_capture link "$QUARN" -static -o "xgot-$triple" "start-$triple.o" "xgot-$triple.o"
  expect_eq "$triple: xgot link status ($link_err)" 0 "$link_status"
  run_capture run "$qemu" "./xgot-$triple"
  expect_eq "$triple: xgot exit status" 47 "$run_status"
}

check_flavour mipsel-linux-gnu qemu-mipsel
check_flavour mips-linux-gnu qemu-mips
check_flavour mips64el-linux-gnuabi64 qemu-mips64el
check_flavour mips64el-linux-gnuabin32 qemu-mipsn32el
check_flavour mips64-linux-gnuabi64 qemu-mips64
check_flavour mips64-linux-gnuabin32 qemu-mipsn32

# The o32 object really uses the relocations this test is about.
capture relocs llvm-readelf -r main-mipsel-linux-gnu.o
for type in R_MIPS_GOT16 R_MIPS_CALL16 R_MIPS_TLS_GD R_MIPS_TLS_GOTTPREL; do
  expect_contains "o32 input has $type" "$type" "$relocs"
done
capture relocs llvm-readelf -r xgot-mipsel-linux-gnu.o
for type in R_MIPS_GOT_HI16 R_MIPS_GOT_LO16 R_MIPS_CALL_HI16 R_MIPS_CALL_LO16; do
  expect_contains "o32 xgot input has $type" "$type" "$relocs"
done

# A static GOT holds the TLS words itself: the general-dynamic pair is
# module 1 and the offset less 0x8000; the initial-exec word is the offset
# less 0x7000. gd_counter is the only thread-local variable, at offset 0.
capture got llvm-objdump -s -j .got prog-mipsel-linux-gnu
expect_contains "static GD pair" "01000000 0080ffff" "$got"
expect_contains "static IE word" "0090ffff" "$got"
