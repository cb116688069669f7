# Debug output: --compress-debug-sections in both header styles, and
# --strip-debug-non-line keeping only the compile-unit entries (clang's
# DWARF 5). Every program still runs and its debug info still reads.
source "$QUARN_E2E_LIB"

write_file main.c <<'C'
static int helper(int x) { return x + 1; }
int main(void) { return helper(41); }
C
write_file start.s <<'ASM'
        .syntax unified
        .globl _start
_start: bl main
        mov r7, #1
        svc #0
ASM
compile_arm main.o main.c -g
compile_arm start.o start.s

link_and_run() {
  run_capture link "$QUARN" -static "$@" -o prog start.o main.o
  expect_eq "link status $*" 0 "$link_status"
  run_capture run run_arm ./prog
  expect_eq "exit status $*" 42 "$run_status"
}

link_and_run --compress-debug-sections=zlib
capture sections llvm-readelf -S -W prog
# The C flag on the .debug_info line.
debug_info=$(grep ' \.debug_info ' <<< "$sections") || fail "no .debug_info in: $sections"
expect_contains "ELF-compressed .debug_info" " C " "$debug_info"
expect_contains "units still read" "DW_TAG_subprogram" "$(llvm-dwarfdump --debug-info prog)"

link_and_run --compress-debug-sections=zlib-norv
expect_contains "legacy name" ".zdebug_info" "$(llvm-readelf -S prog)"
expect_contains "legacy magic" " 5a4c4942 " "$(llvm-objdump -s -j .zdebug_info prog | grep -A1 'Contents of section' | tail -n 1)"

link_and_run --strip-debug-non-line
capture info llvm-dwarfdump --debug-info prog
expect_contains "compile unit kept" "DW_TAG_compile_unit" "$info"
expect_not_contains "functions dropped" "DW_TAG_subprogram" "$info"
# Version 5 line tables name their files in .debug_line_str.
expect_contains "line table kept" "main.c" "$(llvm-dwarfdump --debug-line prog)"

# With a link map: sections compressed or reduced after relocation are
# listed with their size before that step, and the link still completes.
info_size=$(llvm-readelf -S main.o | sed -n 's/.* \.debug_info  *PROGBITS  *[0-9a-f]* [0-9a-f]* \([0-9a-f]*\) .*/\1/p')
[ -n "$info_size" ] || fail "no .debug_info size in main.o"
info_line=$(printf '.debug_info     0x00000000 %10s (before compression)' "$(printf '0x%x' $((16#$info_size)))")
for mode in --compress-debug-sections=zlib --compress-debug-sections=zlib-norv \
            --strip-debug-non-line; do
  link_and_run "$mode" -Map prog.map
  expect_contains "map line of .debug_info with $mode" "$info_line" "$(cat prog.map)"
  expect_contains "map ends with the section names, $mode" ".shstrtab" "$(tail -n 3 prog.map)"
done
