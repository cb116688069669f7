# Shared objects of every 32- and 64-bit MIPS flavour: exported functions
# and data, a function pointer in data, thread-local data in the general-
# and local-dynamic models, and programs (PIC as a PIE, non-PIC as an
# executable) that use all of it under qemu.
source "$QUARN_E2E_LIB"
source "$QUARN_SOURCE_DIR/tests/linker/targets/mips/mips-got-check.sh"
require_tools qemu-mipsel qemu-mips qemu-mips64el
require_dirs /usr/mipsel-linux-gnu/lib /usr/mips-linux-gnu/lib /usr/mips64el-linux-gnuabi64/lib

src=$QUARN_SOURCE_DIR/tests/linker/targets/mips

check_flavour() {
  local triple=$1 qemu=$2 sysroot=$3
  mkdir -p "$triple"
  compile_for "$triple" "lib-$triple.o" "$src/shlib.c" -O2 -fPIC
  run_capture link "$QUARN" -shared -o "$triple/libsh.so" "lib-$triple.o"
  expect_eq "$triple: library link status ($link_err)" 0 "$link_status"
  check_mips_got "$triple library" "$triple/libsh.so"
  capture tags llvm-readelf -d "$triple/libsh.so"
  expect_not_contains "$triple: a library has no map" "MIPS_RLD_MAP" "$tags"
  capture relocs llvm-readelf -r "$triple/libsh.so"
  expect_contains "$triple: module relocation" "R_MIPS_TLS_DTPMOD" "$relocs"
  expect_contains "$triple: offset relocation" "R_MIPS_TLS_DTPREL" "$relocs"
  # The library's call of snprintf goes through a lazy-binding stub.
  capture sections llvm-readelf -S "$triple/libsh.so"
  expect_contains "$triple: library stubs" ".MIPS.stubs" "$sections"

  local pic flags mode
  for pic in pic nonpic; do
    if [ "$pic" = pic ]; then
      flags=(-fPIC) mode=-pie
    else
      flags=(-fno-pic) mode=-no-pie
    fi
    compile_for "$triple" "main-$pic-$triple.o" "$src/shmain.c" -O2 "${flags[@]}" \
      -Wno-option-ignored
    run_capture link clang --target="$triple" "$mode" --ld-path="$QUARN" \
      -o "prog-$pic-$triple" "main-$pic-$triple.o" -L"$triple" -lsh
    expect_eq "$triple $pic: link status ($link_err)" 0 "$link_status"
    run_capture run "$qemu" -L "$sysroot" -E LD_LIBRARY_PATH="$triple" "./prog-$pic-$triple"
    expect_eq "$triple $pic: exit status ($run_err)" 0 "$run_status"
    expect_eq "$triple $pic: output" "101 102 21 1" "$run_out"
  done
}

check_flavour mipsel-linux-gnu qemu-mipsel /usr/mipsel-linux-gnu
check_flavour mips-linux-gnu qemu-mips /usr/mips-linux-gnu
check_flavour mips64el-linux-gnuabi64 qemu-mips64el /usr/mips64el-linux-gnuabi64

# Non-PIC code may not take a library function's address in a PIE.
run_capture link clang --target=mipsel-linux-gnu -pie --ld-path="$QUARN" -o bad-pie \
  main-nonpic-mipsel-linux-gnu.o -Lmipsel-linux-gnu -lsh
expect_eq "non-PIC PIE status" 1 "$link_status"
expect_contains "non-PIC PIE message" "non-dynamic relocations refer to dynamic symbol lib_add" \
  "$link_err"
