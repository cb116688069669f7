# Freestanding static PowerPC programs, 64-bit little-endian (ELFv2, also
# with Power10 pc-relative code), 64-bit big-endian (ELFv1 and ELFv2) and
# 32-bit big-endian, link with
# quarn -static, directly and through the compiler driver, and run under
# qemu: they print through write(2), read thread-local variables of every
# access model and exit with status 22. The same holds with the TLS and TOC
# rewrites switched off, when the general-dynamic calls reach the program's
# own __tls_get_addr.
source "$QUARN_E2E_LIB"

require_tools qemu-ppc64le qemu-ppc64 qemu-ppc

# section_addr FILE NAME: the address of section NAME of FILE, in hex.
section_addr() {
  llvm-readelf -S --wide "$1" | sed -n "s/.* $2  *[A-Z_]*  *\([0-9a-f]*\) .*/\1/p"
}

SRC="$QUARN_SOURCE_DIR/tests/linker/targets/powerpc/freestanding.c"
expected_out="hello from quarn
tls 11 22 33 44"

# flavour triple qemu [clang flags...]
check_flavour() {
  local name=$1 triple=$2 qemu=$3
  shift 3
  compile_for "$triple" "$name.o" "$SRC" -ffreestanding -nostdlib -O2 -fPIC "$@"
  for opts in "" "--no-tls-optimize" "--no-toc-optimize" "--no-tls-optimize --no-toc-optimize"; do
    # shellcheck disable=SC2086
    run_capture link "$QUARN" -static -o "$name.exe" "$name.o" $opts
    expect_eq "$name $opts: link status ($link_err)" 0 "$link_status"
    # shellcheck disable=SC2086
    run_capture run $qemu "./$name.exe"
    expect_eq "$name $opts: exit status" 22 "$run_status"
    expect_eq "$name $opts: output" "$expected_out" "$run_out"
  done
  # Through the compiler driver.
  run_capture drv clang --target="$triple" -nostdlib -static -fuse-ld=lld \
    --ld-path="$QUARN" -o "$name.drv" "$name.o"
  expect_eq "$name: driver link ($drv_err)" 0 "$drv_status"
  # shellcheck disable=SC2086
  run_capture run $qemu "./$name.drv"
  expect_eq "$name: driver-linked exit status" 22 "$run_status"
}

check_flavour ppc64le powerpc64le-linux-gnu qemu-ppc64le
check_flavour ppc64v1 powerpc64-linux-gnu qemu-ppc64 -mabi=elfv1
check_flavour ppc64v2 powerpc64-linux-gnu qemu-ppc64 -mabi=elfv2
check_flavour ppc32 powerpc-linux-gnu qemu-ppc
# Power10 code reaches data and thread-local variables pc-relatively.
check_flavour ppc64p10 powerpc64le-linux-gnu "qemu-ppc64le -cpu power10" -mcpu=power10

# The output's ABI version comes from the inputs: descriptors in .opd make
# ELFv1, local entry points ELFv2; 32-bit output carries none.
capture flags llvm-readelf -h ppc64v1.exe
expect_contains "ELFv1 flags" "Flags:                             0x1" "$flags"
capture flags llvm-readelf -h ppc64le.exe
expect_contains "ELFv2 flags" "Flags:                             0x2" "$flags"
capture flags llvm-readelf -h ppc32.exe
expect_contains "32-bit machine" "PowerPC" "$flags"
expect_contains "32-bit flags" "Flags:                             0x0" "$flags"

# The 64-bit .toc joins .got, whose first word is the TOC base.
capture sections llvm-readelf -S --wide ppc64le.exe
expect_not_contains "no .toc output section" " .toc " "$sections"
capture syms llvm-readelf -s ppc64le.exe
got_addr=$(section_addr ppc64le.exe .got)
capture got llvm-objdump -s -j .got ppc64le.exe
first=$(awk 'NR == 4 { print $2 $3 }' <<< "$got")
toc=$(printf '%016x' $((16#$got_addr + 0x8000)))
le_toc=$(sed -E 's/(..)(..)(..)(..)(..)(..)(..)(..)/\8\7\6\5\4\3\2\1/' <<< "$toc")
expect_eq "TOC base in .got[0]" "$le_toc" "$first"

# An inline PLT sequence against a function of the program in a static
# link: no loader would fill a PLT slot for it, so the link says so
# instead of making a slot it cannot relocate. (The assembler names no PLT16
# types in .reloc: the ADDR16 records are patched into PLT16_HA and
# PLT16_LO_DS.)
write_file plt16.s <<'ASM'
        .abiversion 2
        .text
        .globl _start, f
        .type f, @function
f:      li 3, 9
        blr
_start:
.La:    addis 12, 2, 0
        .reloc .La, R_PPC64_ADDR16_HA, f
.Lb:    ld 12, 0(12)
        .reloc .Lb, R_PPC64_ADDR16_LO_DS, f
        mtctr 12
        bctrl
        li 0, 1
        sc
ASM
compile_for powerpc64le-linux-gnu plt16.o plt16.s
python3 "$QUARN_SOURCE_DIR/tests/linker/targets/powerpc/plt16_records.py" plt16.o
run_bounded link "$QUARN" -static -o plt16 plt16.o
expect_clean_failure "PLT sequence in a static link" link \
  "plt16.o: PLT relocation 31 against f in a static link, which has no PLT for it" plt16
