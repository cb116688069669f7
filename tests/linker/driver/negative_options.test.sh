# The negative forms of options, and options taken back later on the line,
# link as usual.
source "$QUARN_E2E_LIB"

write_file hello.c <<'C'
#include <stdio.h>
int main(void) { puts("still linking"); return 0; }
C
compile_arm hello.o hello.c -march=armv7-a
L=$ARM_SYSROOT/lib
link_args=(--dynamic-linker /lib/ld-linux-armhf.so.3 "$L/crt1.o" "$L/crti.o" "$ARM_GCC_DIR/crtbegin.o"
           hello.o "$L/libc.so.6" "$L/libc_nonshared.a" "$L/ld-linux-armhf.so.3"
           "$ARM_GCC_DIR/libgcc.a" "$ARM_GCC_DIR/crtend.o" "$L/crtn.o")

accepted=(
  "--no-gc-sections"
  "--gc-sections --no-gc-sections"
  "--gc-sections"
  "--icf=none"
  "--icf=safe --icf=none"
  "--icf=all"
  "--icf safe"
  "--no-incremental"
  "--incremental --no-incremental"
  "--no-gdb-index"
  "--gdb-index --no-gdb-index"
  "--no-detect-odr-violations"
  "--gdb-index"
  "--detect-odr-violations"
)
for entry in "${accepted[@]}"; do
  read -r -a words <<< "$entry"
  rm -f prog
  run_capture r "$QUARN" "${words[@]}" -o prog "${link_args[@]}"
  expect_eq "status of $entry ($r_err)" 0 "$r_status"
  run_capture run run_arm ./prog
  expect_eq "program linked with $entry" "still linking" "$run_out"
done
