# A dynamic 64-bit ARM program and a PIE against the shared cross libc,
# linked by quarn through the compiler driver and directly, and a program
# linked from quarn's relocatable output, run under qemu-aarch64 and print
# what the ld.lld-linked programs print.
source "$QUARN_E2E_LIB"
source "$QUARN_SOURCE_DIR/tests/linker/targets/aarch64/program-common.sh"

link_both dynamic prog-nopic.o helper-nopic.o -no-pie
link_both pie prog-pic.o helper-pic.o -pie

# A dynamic program against the shared libc, linked directly.
run_capture dyn "$QUARN" --dynamic-linker /lib/ld-linux-aarch64.so.1 -o dyn.quarn \
  "$SYSROOT/lib/crt1.o" "$SYSROOT/lib/crti.o" "$GCC_DIR/crtbegin.o" prog-nopic.o \
  helper-nopic.o -L"$SYSROOT/lib" -lc "$GCC_DIR/crtend.o" "$SYSROOT/lib/crtn.o"
expect_eq "direct dynamic link status" 0 "$dyn_status"
capture dyn_out qemu-aarch64 -L "$SYSROOT" ./dyn.quarn a
capture expected qemu-aarch64 -L "$SYSROOT" ./dynamic.lld a
expect_eq "direct dynamic output" "$expected" "$dyn_out"

# A relocatable link keeps the relocations; the program linked from it
# prints the same.
run_capture rel "$QUARN" -r -o combined.o prog-nopic.o helper-nopic.o
expect_eq "relocatable link status" 0 "$rel_status"
link_both from-relocatable combined.o -no-pie
