# quarn -r of two objects, then a final link that runs: the freestanding
# program in every flavour, the position-independent one in n64 (whose
# composed three-type records must come through whole), and a high/low pair against a section
# symbol whose section moves 0x7ff0 bytes into the combined .data, so that
# the low part's carry must reach the high part.
source "$QUARN_E2E_LIB"
require_tools qemu-mipsel qemu-mips qemu-mipsn32el qemu-mips64el qemu-mips64

src=$QUARN_SOURCE_DIR/tests/linker/targets/mips
flags=(-mno-abicalls -fno-pic -ffreestanding -nostdlib -O2)

for flavour in mipsel-linux-gnu:qemu-mipsel mips-linux-gnu:qemu-mips \
               mips64el-linux-gnuabin32:qemu-mipsn32el \
               mips64el-linux-gnuabi64:qemu-mips64el mips64-linux-gnuabi64:qemu-mips64; do
  triple=${flavour%%:*}
  qemu=${flavour#*:}
  compile_for "$triple" "main-$triple.o" "$src/freestanding-main.c" "${flags[@]}"
  compile_for "$triple" "helper-$triple.o" "$src/freestanding-helper.c" "${flags[@]}"
  run_capture partial "$QUARN" -r -o "both-$triple.o" "main-$triple.o" "helper-$triple.o"
  expect_eq "$triple: -r status ($partial_err)" 0 "$partial_status"
  run_capture link "$QUARN" -static -o "prog-$triple" "both-$triple.o"
  expect_eq "$triple: final link status ($link_err)" 0 "$link_status"
  run_capture run "$qemu" "./prog-$triple"
  expect_eq "$triple: exit status" 42 "$run_status"
  expect_eq "$triple: output" "hello from quarn" "$run_out"
done

for flavour in mips64el-linux-gnuabi64:qemu-mips64el mips64-linux-gnuabi64:qemu-mips64; do
  triple=${flavour%%:*}
  qemu=${flavour#*:}
  compile_for "$triple" "start-$triple.o" "$src/pic-start.c" -O2 -ffreestanding \
    -mno-abicalls -fno-pic
  compile_for "$triple" "pic-$triple.o" "$src/pic-main.c" -O2 -ffreestanding -fPIC
  run_capture partial "$QUARN" -r -o "pic-r-$triple.o" "start-$triple.o" "pic-$triple.o"
  expect_eq "$triple: PIC -r status ($partial_err)" 0 "$partial_status"
  capture relocs llvm-readelf -r "pic-r-$triple.o"
  expect_contains "$triple: composed record kept" \
    "R_MIPS_GPREL16/R_MIPS_SUB/R_MIPS_HI16" "$relocs"
  pic_main_relocs=$(awk '$NF == "0" && $(NF-2) == "pic_main" { print $3 }' <<< "$relocs")
  expect_contains "$triple: composed record against a symbol of the second object" \
    "R_MIPS_GPREL16/R_MIPS_SUB/R_MIPS_HI16" "$pic_main_relocs"
  run_capture link "$QUARN" -static -o "pic-$triple" "pic-r-$triple.o"
  expect_eq "$triple: PIC final link status ($link_err)" 0 "$link_status"
  run_capture run "$qemu" "./pic-$triple"
  expect_eq "$triple: PIC exit status" 47 "$run_status"
  expect_eq "$triple: PIC output" "pic ok" "$run_out"
done

write_file filler.s <<'ASM'
        .data
        .space  0x7ff0
ASM
write_file carry.s <<'ASM'
        .text
        .set    noreorder
        .globl  __start
        .ent    __start
__start:
        lui     $2, %hi(.Lvalue)
        lw      $4, %lo(.Lvalue)($2)
        li      $2, 4001
        syscall
        .end    __start
        .data
        .space  0x20
.Lvalue:
        .word   42
ASM
for flavour in mipsel-linux-gnu:qemu-mipsel mips-linux-gnu:qemu-mips; do
  triple=${flavour%%:*}
  qemu=${flavour#*:}
  compile_for "$triple" "filler-$triple.o" filler.s -mno-abicalls -fno-pic
  compile_for "$triple" "carry-$triple.o" carry.s -mno-abicalls -fno-pic
  capture relocs llvm-readelf -r "carry-$triple.o"
  expect_contains "$triple: pair against the section symbol" "R_MIPS_HI16            00000000   .data" "$relocs"
  run_capture partial "$QUARN" -r -o "carry-r-$triple.o" "filler-$triple.o" "carry-$triple.o"
  expect_eq "$triple: -r status ($partial_err)" 0 "$partial_status"
  # The high half now holds the carry of 0x7ff0 + 0x20.
  capture dis llvm-objdump -d "carry-r-$triple.o"
  expect_contains "$triple: adjusted high half" "lui	\$2, 1" "$dis"
  run_capture link "$QUARN" -static -o "carry-$triple" "carry-r-$triple.o"
  expect_eq "$triple: final link status ($link_err)" 0 "$link_status"
  run_capture run "$qemu" "./carry-$triple"
  expect_eq "$triple: value read through the pair" 42 "$run_status"
done
