# Build attributes merged over real objects: a mixed-architecture program
# gets the newer architecture in its .ARM.attributes and still runs; objects
# whose calling conventions or type sizes clash are reported with the
# messages the switches allow.
source "$QUARN_E2E_LIB"

write_file start.s <<'ASM'
        .syntax unified
        .text
        .global _start
_start: bl      main
        mov     r7, #1
        svc     #0
ASM
write_file main.c <<'C'
int triple(int);
int main(void) { return triple(14); }
C
write_file triple.c <<'C'
int triple(int x) { return x * 3; }
C

compile_arm start.o start.s -march=armv7-a
compile_arm v5.o triple.c -march=armv5te
compile_arm v7.o main.c -march=armv7-a

# The value of attribute TAG in ATTRS, the output of llvm-readelf -A; empty
# when absent.
attribute_value() {
  local attrs=$1 tag=$2
  awk -v tag="$tag" '
    $1 == "Tag:" && $2 == tag { found = 1; next }
    found && $1 == "Value:" { sub(/^ *Value: */, ""); print; exit }
    found && $1 == "}" { exit }' <<< "$attrs"
}

# ARMv5TE first, then ARMv7: the output is ARMv7; the v7 object names no
# CPU, so the v5TE object's name gives way to the architecture's name.
run_capture mixed "$QUARN" -static -o mixed v5.o start.o v7.o
expect_eq "mixed-architecture link status" 0 "$mixed_status"
expect_eq "mixed-architecture link messages" "" "$mixed_err"
capture mixed_attrs llvm-readelf -A mixed
capture v7_attrs llvm-readelf -A v7.o
expect_eq "merged Tag_CPU_arch" 10 "$(attribute_value "$mixed_attrs" 6)"
expect_contains "v7 object attributes" "TagName: CPU_arch" "$v7_attrs"
expect_eq "v7 object without a CPU name" "" "$(attribute_value "$v7_attrs" 5)"
expect_eq "merged Tag_CPU_name" "ARM v7" "$(attribute_value "$mixed_attrs" 5)"
expect_contains "architecture description" "Description: ARM v7" "$mixed_attrs"
run_capture run run_arm ./mixed
expect_eq "mixed-architecture program result" 42 "$run_status"

# Assembly fixtures whose attributes clash with the C objects'.
write_file clash.s <<'ASM'
        .eabi_attribute Tag_ABI_enum_size, 1
        .eabi_attribute Tag_ABI_PCS_wchar_t, 2
        .eabi_attribute Tag_ABI_PCS_R9_use, 1
        .text
        .global unused
unused: bx      lr
ASM
compile_arm clash.o clash.s

enum_warning="$QUARN: warning: clash.o uses variable-size enums yet the output is to use 32-bit enums; use of enum values across objects may fail"
wchar_warning="$QUARN: warning: clash.o uses 2-byte wchar_t yet the output is to use 4-byte wchar_t; use of wchar_t values across objects may fail"
r9_error="$QUARN: error: clash.o: conflicting use of R9"

run_capture all "$QUARN" -static -o all start.o v7.o v5.o clash.o
expect_eq "clashing link status" 1 "$all_status"
expect_eq "clashing link messages" "$r9_error
$wchar_warning
$enum_warning" "$all_err"

run_capture quiet "$QUARN" -static --no-enum-size-warning --no-wchar-size-warning \
  -o quiet start.o v7.o v5.o clash.o
expect_eq "size warnings off" "$r9_error" "$quiet_err"

run_capture none "$QUARN" -static --no-warn-mismatch -o none start.o v7.o v5.o clash.o
expect_eq "mismatch checks off: status" 0 "$none_status"
expect_eq "mismatch checks off: messages" "" "$none_err"
# The values are merged all the same: the C objects' sizes stay, and R9
# stays an ordinary register (0, the default, which is not written).
capture none_attrs llvm-readelf -A none
expect_eq "R9 use after merge" "" "$(attribute_value "$none_attrs" 14)"
expect_eq "wchar_t size after merge" 4 "$(attribute_value "$none_attrs" 18)"
expect_eq "enum size after merge" 2 "$(attribute_value "$none_attrs" 26)"
run_capture run_none run_arm ./none
expect_eq "program linked without checks" 42 "$run_none_status"

# ARMv6-M and ARMv4 cannot be combined, whatever --no-warn-mismatch says;
# the failed architecture is reported once, not again for later objects.
write_file v6m.s <<'ASM'
        .eabi_attribute Tag_CPU_arch, 11
        .text
ASM
write_file v4.s <<'ASM'
        .eabi_attribute Tag_CPU_arch, 1
        .text
ASM
compile_arm v6m.o v6m.s
compile_arm v4.o v4.s
run_capture conflict "$QUARN" -static --no-warn-mismatch -o conflict v6m.o v4.o start.o v7.o v5.o
expect_eq "architecture conflict status" 1 "$conflict_status"
expect_eq "architecture conflict message" \
  "$QUARN: error: v4.o: conflicting CPU architectures 11/1" "$conflict_err"
