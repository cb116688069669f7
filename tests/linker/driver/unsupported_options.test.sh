# Options whose features are not built yet stop at option time with one
# line that names the option: status 1, no output file made, and a file
# already at the -o path left as it was. Their negative forms link as
# usual. The incremental cases add -z norelro, since without it option
# checking reports the relro conflict first.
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

# The option words (as one word list) and the option the message names.
refused=(
  "--gc-sections|--gc-sections"
  "--no-gc-sections --gc-sections|--gc-sections"
  "--icf=all|--icf=all"
  "--icf safe|--icf=safe"
  "--icf=none --icf=all|--icf=all"
  "--incremental -z norelro|--incremental"
  "--incremental-full -z norelro|--incremental-full"
  "--incremental-update -z norelro|--incremental-update"
)
echo "an earlier output" > kept
touch -d '2001-02-03 04:05:06' kept
for entry in "${refused[@]}"; do
  read -r -a words <<< "${entry%|*}"
  option=${entry#*|}
  message="$QUARN: fatal error: $option is not supported yet"

  run_capture r "$QUARN" "${words[@]}" -o fresh "${link_args[@]}"
  expect_eq "status of ${words[*]}" 1 "$r_status"
  expect_eq "message of ${words[*]}" "$message" "$r_err"
  expect_eq "standard output of ${words[*]}" "" "$r_out"
  [ ! -e fresh ] || fail "${words[*]} made an output file"

  run_capture r "$QUARN" "${words[@]}" -o kept "${link_args[@]}"
  expect_eq "status of ${words[*]} over a file" 1 "$r_status"
  expect_eq "message of ${words[*]} over a file" "$message" "$r_err"
  expect_eq "file kept by ${words[*]}" "an earlier output" "$(cat kept)"
  expect_eq "time stamp kept by ${words[*]}" "2001-02-03 04:05:06" "$(date -r kept '+%F %T')"
done

# Through the compiler driver the same line reaches the user.
run_capture r clang --target=$ARM_TRIPLE -march=armv7-a -mfloat-abi=hard --ld-path="$QUARN" \
  hello.o -o fresh -Wl,--gc-sections
expect_eq "driver status" 1 "$r_status"
expect_contains "driver message" "fatal error: --gc-sections is not supported yet" "$r_err"
[ ! -e fresh ] || fail "the driver link made an output file"

# The negative forms, and a refused option taken back later on the line.
accepted=(
  "--no-gc-sections"
  "--gc-sections --no-gc-sections"
  "--icf=none"
  "--icf=safe --icf=none"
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
