# -EB alone, with the default emulation and no -b or --oformat, reads and
# writes big-endian ARM: the program runs under qemu-armeb. -EL keeps the
# little-endian default, and an object of the other byte order is refused.
source "$QUARN_E2E_LIB"
source "$QUARN_SOURCE_DIR/tests/scriptlinker/kestrin-arm-common.sh"
require_tools qemu-armeb

write_file exit7.s <<'ASM'
        .text
        .global _start
_start:
        ldr     r0, value
        mov     r7, #1
        svc     #0
value:
        .word   7
ASM
compile_for armeb-linux-gnueabihf be.o exit7.s
compile_arm le.o exit7.s

for flags in "-EB" "-EB --be8"; do
  run_capture link "$KESTRIN" $flags -static be.o -o be.k
  expect_eq "$flags links" "0 " "$link_status $link_err"
  capture header llvm-readelf -h be.k
  expect_contains "$flags output" "big endian" "$header"
  run_capture run qemu-armeb ./be.k
  expect_eq "$flags program status" "7" "$run_status"
done

run_capture link "$KESTRIN" -EL -static le.o -o le.k
expect_eq "-EL links" "0 " "$link_status $link_err"
run_capture run run_arm ./le.k
expect_eq "-EL program status" "7" "$run_status"

run_capture wrong "$KESTRIN" -EB -static le.o -o wrong.k
expect_clean_failure "-EB with a little-endian object" wrong "le.o: file not recognized" wrong.k
exit 0
