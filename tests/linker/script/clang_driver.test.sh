# The compiler driver runs quarn as its linker: -pie, --hash-style=both,
# --build-id, --eh-frame-hdr and -lc, which names Debian's libc.so script
# (GROUP and AS_NEEDED).
source "$QUARN_E2E_LIB"

write_file hello.c <<'C'
#include <stdio.h>
int main(void) { printf("hello %d\n", 42); return 0; }
C
run_capture link clang --target=$ARM_TRIPLE -march=armv7-a -mfloat-abi=hard --ld-path="$QUARN" \
  hello.c -o hello
expect_eq "link status" 0 "$link_status"
run_capture run run_arm ./hello
expect_eq "exit status" 0 "$run_status"
expect_eq "output" "hello 42" "$run_out"
headers=$(llvm-readelf -h -S -n hello)
expect_contains "position-independent" "DYN (Shared object file)" "$headers"
expect_contains "both hash tables" ".gnu.hash" "$headers"
expect_contains "build-id note" "Build ID" "$headers"
expect_contains "unwind header" ".eh_frame_hdr" "$headers"
