# A static 64-bit ARM program against the cross libc.a, linked by quarn
# through the compiler driver and directly, runs under qemu-aarch64 and
# prints what the ld.lld-linked program prints: its string functions are
# IFUNCs called through IRELATIVE PLT entries, its TLS accesses are relaxed
# to local-exec (from initial-exec and from TLS-descriptor code).
source "$QUARN_E2E_LIB"
source "$QUARN_SOURCE_DIR/tests/linker/targets/aarch64/program-common.sh"

link_both static-nopic -static prog-nopic.o helper-nopic.o
link_both static-pic -static prog-pic.o helper-pic.o
# The static program's IFUNCs went through IRELATIVE entries of .rela.plt,
# spanned by __rela_iplt_start and __rela_iplt_end.
capture relocs llvm-readelf -r --wide static-nopic.quarn
expect_contains "static IRELATIVE" "R_AARCH64_IRELATIVE" "$relocs"
capture syms llvm-readelf -s --wide static-nopic.quarn
start=$(awk '$8 == "__rela_iplt_start" { print $2 }' <<< "$syms")
end=$(awk '$8 == "__rela_iplt_end" { print $2 }' <<< "$syms")
count=$(grep -c R_AARCH64_IRELATIVE <<< "$relocs")
expect_eq "IRELATIVE span" $((count * 24)) $((16#$end - 16#$start))

# The same static link without the driver.
run_capture direct "$QUARN" -static -o direct.quarn "$SYSROOT/lib/crt1.o" "$SYSROOT/lib/crti.o" \
  "$GCC_DIR/crtbeginT.o" prog-nopic.o helper-nopic.o -L"$GCC_DIR" -L"$SYSROOT/lib" \
  --start-group -lgcc -lgcc_eh -lc --end-group "$GCC_DIR/crtend.o" "$SYSROOT/lib/crtn.o"
expect_eq "direct link status" 0 "$direct_status"
capture direct_out qemu-aarch64 ./direct.quarn a
capture expected qemu-aarch64 ./static-nopic.lld a
expect_eq "direct static output" "$expected" "$direct_out"

