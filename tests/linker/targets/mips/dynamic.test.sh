# Dynamic programs against the C libraries of every MIPS flavour, run under
# qemu: position-independent code as an executable and as a PIE, through
# the compiler driver and by hand, and non-PIC code whose calls go through
# PLT entries and whose library data is copied into the program. The
# primary GOT always agrees with the MIPS dynamic tags and symbol order.
source "$QUARN_E2E_LIB"
source "$QUARN_SOURCE_DIR/tests/linker/targets/mips/mips-got-check.sh"
require_tools qemu-mipsel qemu-mips qemu-mips64el qemu-mipsn32el
require_dirs /usr/mipsel-linux-gnu/lib /usr/mips-linux-gnu/lib /usr/mips64el-linux-gnuabi64/lib \
  /usr/mips64el-linux-gnuabin32/lib

src=$QUARN_SOURCE_DIR/tests/linker/targets/mips
expected_out="hello 4
abc
done"

run_program() {
  local what=$1 qemu=$2 sysroot=$3 exe=$4
  run_capture run "$qemu" -L "$sysroot" "./$exe"
  expect_eq "$what: exit status ($run_err)" 0 "$run_status"
  expect_eq "$what: output" "$expected_out" "$run_out"
}

check_flavour() {
  local triple=$1 qemu=$2 sysroot=$3
  compile_for "$triple" "pic-$triple.o" "$src/dyn-main.c" -O2 -fPIC
  local mode
  for mode in -pie -no-pie; do
    run_capture link clang --target="$triple" "$mode" --ld-path="$QUARN" \
      -o "pic$mode-$triple" "pic-$triple.o"
    expect_eq "$triple $mode: link status ($link_err)" 0 "$link_status"
    run_program "$triple $mode" "$qemu" "$sysroot" "pic$mode-$triple"
    check_mips_got "$triple $mode" "pic$mode-$triple"
  done
  # PIC code reaches environ through the GOT; the data word that holds its
  # address is left to the dynamic loader, and nothing is copied.
  capture relocs llvm-readelf -r "pic-no-pie-$triple"
  expect_contains "$triple: data word against library data" "environ" \
    "$(grep R_MIPS_REL32 <<< "$relocs")"
  expect_not_contains "$triple: no copy for PIC code" "R_MIPS_COPY" "$relocs"
  capture header llvm-readelf -h "pic-pie-$triple"
  expect_contains "$triple: PIE is a shared object" "DYN (Shared object file)" "$header"
  capture tags llvm-readelf -d "pic-pie-$triple"
  expect_contains "$triple: PIE map tag" "(MIPS_RLD_MAP_REL)" "$tags"
  capture tags llvm-readelf -d "pic-no-pie-$triple"
  expect_contains "$triple: executable map tag" "(MIPS_RLD_MAP)" "$tags"

  # Non-PIC code without abicalls: calls through the PLT, data copied.
  compile_for "$triple" "nonpic-$triple.o" "$src/dyn-main.c" -O2 -fno-pic -mno-abicalls -G0
  run_capture link clang --target="$triple" -no-pie --ld-path="$QUARN" \
    -o "nonpic-$triple" "nonpic-$triple.o"
  expect_eq "$triple non-PIC: link status ($link_err)" 0 "$link_status"
  expect_contains "$triple non-PIC: abicalls mixing" \
    "linking abicalls files with non-abicalls files" "$link_err"
  run_program "$triple non-PIC" "$qemu" "$sysroot" "nonpic-$triple"
  check_mips_got "$triple non-PIC" "nonpic-$triple"
  capture relocs llvm-readelf -r "nonpic-$triple"
  expect_contains "$triple non-PIC: PLT slot" "R_MIPS_JUMP_SLOT" "$relocs"
  expect_contains "$triple non-PIC: copied data" "R_MIPS_COPY" "$relocs"
  # .got.plt words are addresses: aligned to their size.
  capture sections llvm-readelf -S --wide "nonpic-$triple"
  local align=4
  [[ $triple == mips64* ]] && align=8
  expect_eq "$triple non-PIC: .got.plt alignment" "$align" \
    "$(awk '$2 == ".got.plt" { print $NF }' <<< "$sections")"
  # strcmp's address is taken: its dynamic symbol is its PLT entry, marked.
  capture dynsyms llvm-readelf --dyn-syms "nonpic-$triple"
  expect_contains "$triple non-PIC: canonical PLT address" "[<other: 0x8>] UND strcmp" \
    "$dynsyms"
}

check_flavour mipsel-linux-gnu qemu-mipsel /usr/mipsel-linux-gnu
check_flavour mips-linux-gnu qemu-mips /usr/mips-linux-gnu
check_flavour mips64el-linux-gnuabi64 qemu-mips64el /usr/mips64el-linux-gnuabi64

# By hand, with the interpreter named on the command line.
lib=/usr/mipsel-linux-gnu/lib
gcc_dir=$(ls -d /usr/lib/gcc-cross/mipsel-linux-gnu/* | sort -V | tail -n 1)
run_capture link "$QUARN" --dynamic-linker /lib/ld.so.1 -o direct-mipsel "$lib/crt1.o" \
  "$lib/crti.o" "$gcc_dir/crtbegin.o" pic-mipsel-linux-gnu.o -L"$lib" -L"$gcc_dir" -lc -lgcc \
  "$gcc_dir/crtend.o" "$lib/crtn.o"
expect_eq "direct link status ($link_err)" 0 "$link_status"
run_program "direct" qemu-mipsel /usr/mipsel-linux-gnu direct-mipsel
capture interp llvm-readelf -l direct-mipsel
expect_contains "interpreter" "[Requesting program interpreter: /lib/ld.so.1]" "$interp"

# n32: the cross package has no compiler support library, so the start
# files and the C library are named by hand.
n32=/usr/mips64el-linux-gnuabin32
compile_for mips64el-linux-gnuabin32 pic-n32.o "$src/dyn-main.c" -O2 -fPIC -nostdlibinc \
  -isystem "$n32/include"
run_capture link "$QUARN" --dynamic-linker /lib32/ld.so.1 -o n32 "$n32/lib/crt1.o" \
  "$n32/lib/crti.o" pic-n32.o -L"$n32/lib" -lc "$n32/lib/crtn.o"
expect_eq "n32 link status ($link_err)" 0 "$link_status"
run_program "n32" qemu-mipsn32el "$n32" n32
check_mips_got "n32" n32
run_capture link "$QUARN" -pie --dynamic-linker /lib32/ld.so.1 -o n32-pie "$n32/lib/Scrt1.o" \
  "$n32/lib/crti.o" pic-n32.o -L"$n32/lib" -lc "$n32/lib/crtn.o"
expect_eq "n32 PIE link status ($link_err)" 0 "$link_status"
run_program "n32 PIE" qemu-mipsn32el "$n32" n32-pie

# 64-bit dynamic relocations use the n64 record: R_MIPS_REL32 composed with
# R_MIPS_64.
capture relocs llvm-readelf -r pic-pie-mips64el-linux-gnuabi64
expect_contains "n64 composed dynamic relocation" "R_MIPS_REL32/R_MIPS_64/R_MIPS_NONE" "$relocs"

# Calls through the GOT from an executable go to lazy-binding stubs: the
# GOT word and the dynamic symbol of printf are its stub in .MIPS.stubs.
capture got llvm-readelf -A pic-no-pie-mipsel-linux-gnu
printf_entry=$(awk '/FUNC    UND printf$/ { print $3, $4 }' <<< "$got")
read -r initial symval <<< "$printf_entry"
[ -n "$initial" ] || fail "printf has no global GOT entry"
expect_eq "printf GOT word is its dynamic symbol value" "$initial" "$symval"
capture sections llvm-readelf -S pic-no-pie-mipsel-linux-gnu
stubs=$(awk '$2 == ".MIPS.stubs" { print $4, $6 }' <<< "$sections")
read -r stubs_addr stubs_size <<< "$stubs"
[ -n "$stubs_addr" ] || fail "no .MIPS.stubs"
(( 0x$initial >= 0x$stubs_addr && 0x$initial < 0x$stubs_addr + 0x$stubs_size )) \
  || fail "printf's GOT word $initial lies outside .MIPS.stubs"

# The C library linked statically: its PIC code and thread-local data
# through a static GOT.
for flavour in "mipsel-linux-gnu qemu-mipsel" "mips-linux-gnu qemu-mips" \
  "mips64el-linux-gnuabi64 qemu-mips64el"; do
  read -r triple qemu <<< "$flavour"
  run_capture link clang --target="$triple" -static --ld-path="$QUARN" -o "static-$triple" \
    "pic-$triple.o"
  expect_eq "$triple static libc: link status ($link_err)" 0 "$link_status"
  run_program "$triple static libc" "$qemu" / "static-$triple"
done

# No C++ library is installed for these targets; unwinding through the
# program's own frames with the compiler support library stands in for
# exceptions: it needs .eh_frame and its search table right.
compile_for mipsel-linux-gnu unwind.o "$src/unwind.c" -O1 -fPIC -funwind-tables
for mode in -pie -static; do
  run_capture link clang --target=mipsel-linux-gnu "$mode" --ld-path="$QUARN" \
    -o "unwind$mode" unwind.o -lgcc_eh -lgcc
  expect_eq "unwind $mode: link status ($link_err)" 0 "$link_status"
  run_capture run qemu-mipsel -L /usr/mipsel-linux-gnu "./unwind$mode"
  expect_eq "unwind $mode: exit status" 0 "$run_status"
  expect_eq "unwind $mode: output" "value 7, frames ok" "$run_out"
done

# n32 non-PIC code calls through the n32 PLT.
compile_for mips64el-linux-gnuabin32 nonpic-n32.o "$src/dyn-main.c" -O2 -fno-pic -mno-abicalls \
  -G0 -nostdlibinc -isystem "$n32/include"
run_capture link "$QUARN" --dynamic-linker /lib32/ld.so.1 -o n32-nonpic "$n32/lib/crt1.o" \
  "$n32/lib/crti.o" nonpic-n32.o -L"$n32/lib" -lc "$n32/lib/crtn.o"
expect_eq "n32 non-PIC link status ($link_err)" 0 "$link_status"
run_program "n32 non-PIC" qemu-mipsn32el "$n32" n32-nonpic
capture relocs llvm-readelf -r n32-nonpic
expect_contains "n32 PLT slot" "R_MIPS_JUMP_SLOT" "$relocs"

# Many imported functions, each with a stub of its own; they all resolve
# lazily through the stubs when first called.
for flavour in "mipsel-linux-gnu qemu-mipsel" "mips64el-linux-gnuabi64 qemu-mips64el"; do
  read -r triple qemu <<< "$flavour"
  compile_for "$triple" "many-$triple.o" "$src/many-imports.c" -O2 -fPIC -fno-builtin
  run_capture link clang --target="$triple" -no-pie --ld-path="$QUARN" -o "many-$triple" \
    "many-$triple.o"
  expect_eq "$triple many imports: link status ($link_err)" 0 "$link_status"
  run_capture run "$qemu" -L "/usr/$triple" "./many-$triple"
  expect_eq "$triple many imports: run ($run_err)" "0 249" "$run_status $run_out"
  capture sections llvm-readelf -S "many-$triple"
  stubs_size=$(awk '$2 == ".MIPS.stubs" { print $6 }' <<< "$sections")
  # 20 bytes reserved per stub.
  (( 0x${stubs_size:-0} / 20 >= 22 )) || fail "$triple: only 0x$stubs_size bytes of stubs"
done
