# What a user reads when a link fails or starts: a failed link removes its
# -Map file with its output; a file that is neither an object nor a script
# is named as such, without a parser message; the first --incremental link
# prints no failed stat; AArch64's refused general-dynamic to initial-exec
# rewrite is reported once per relocation at its own offset; --help names
# every target and emulation once.
source "$QUARN_E2E_LIB"

write_file main.c <<'C'
extern int missing(void);
int main(void) { return missing(); }
C
write_file fine.c <<'C'
int main(void) { return 0; }
C
compile_for x86_64-linux-gnu main.o main.c
compile_for x86_64-linux-gnu fine.o fine.c

# A failed link: neither the output nor the map stays.
run_capture link "$QUARN" -e main -o out -Map out.map main.o
expect_clean_failure "undefined reference" link "undefined reference to 'missing'" out
[ ! -e out.map ] || fail "the map file of a failed link was left behind"
# ... and a sound one keeps both.
capture ignored "$QUARN" -e main -o out -Map out.map fine.o
[ -s out ] && [ -s out.map ] || fail "a sound link lost its output or map"

# Bytes that no script holds.
printf '\x7fGARBAGE\0\1\2binary' > blob.bin
run_capture blob "$QUARN" -e main -o blob-out fine.o blob.bin
expect_clean_failure "binary input" blob "blob.bin: not an object or archive" blob-out
expect_not_contains "binary input: no parser message" "syntax error" "$blob_err"
# A text file is still read as a script, with the parser's report.
echo 'this is not a script' > words.txt
run_capture words "$QUARN" -e main -o words-out fine.o words.txt
expect_clean_failure "text input" words "words.txt:1:" words-out

# The first incremental link has no previous output to look at.
run_capture first "$QUARN" --incremental -z norelro -e main -o inc-out fine.o
expect_eq "first incremental link: $first_err" 0 "$first_status"
expect_not_contains "first incremental link" "stat:" "$first_err"

# A general-dynamic access in an executable to a variable of a shared
# object: the rewrite to initial-exec is refused at each relocation's
# offset, with no second report.
write_file tls-lib.s <<'S'
        .section .tbss,"awT",@nobits
        .globl shared_var
        .type shared_var, @object
shared_var:
        .zero 4
        .size shared_var, 4
        .text
        .globl __tls_get_addr
        .type __tls_get_addr, @function
__tls_get_addr:
        ret
S
# The assembler has no operand form for these relocations: .reloc names them.
write_file tls-use.s <<'S'
        .text
        .globl shared_var
        .type shared_var, @tls_object
        .globl main
        .type main, @function
main:
        nop
        .reloc ., R_AARCH64_TLSGD_ADR_PAGE21, shared_var
        adrp x0, 0
        .reloc ., R_AARCH64_TLSGD_ADD_LO12_NC, shared_var
        add x0, x0, #0
        bl __tls_get_addr
        ret
S
compile_for aarch64-linux-gnu tls-lib.o tls-lib.s
compile_for aarch64-linux-gnu tls-use.o tls-use.s
capture ignored "$QUARN" -shared -o libtls.so tls-lib.o
run_capture gd "$QUARN" -e main -o gd-out tls-use.o libtls.so
expect_clean_failure "gd to ie" gd "tls-use.o(.text+0x4): error: unsupported gd_to_ie relaxation on 513" gd-out
expect_contains "gd to ie: second relocation" \
  "tls-use.o(.text+0x8): error: unsupported gd_to_ie relaxation on 514" "$gd_err"
expect_eq "gd to ie: one report per relocation" 2 "$(grep -c error <<< "$gd_err")"

# Every name of --help once.
capture help "$QUARN" --help
for line in "supported targets:" "supported emulations:"; do
  names=$(grep "$line" <<< "$help" | sed "s/.*$line//" | tr ' ' '\n' | sed '/^$/d')
  [ -n "$names" ] || fail "--help lists no $line"
  repeated=$(sort <<< "$names" | uniq -d)
  expect_eq "--help $line listed more than once" "" "$repeated"
done
expect_contains "--help: NaCl MIPS" "elf32-tradlittlemips-nacl" "$help"

# ELFv1 code that takes an IFUNC's address with ADDR16_HA/ADDR16_LO: the
# two relocations are refused, and the link stops there.
write_file ha.s <<'S'
        .text
        .globl resolver
        .type resolver, @function
resolver:
        blr
        .globl ifn
        .type ifn, @gnu_indirect_function
        .set ifn, resolver
        .globl _start
_start:
        lis 3, ifn@ha
        addi 3, 3, ifn@l
        blr
S
compile_for powerpc64-linux-gnu ha.o ha.s
for mode in "" -pie; do
  # shellcheck disable=SC2086 # no mode is no option
  run_capture ha "$QUARN" $mode -e _start -o ha-out ha.o
  expect_clean_failure "ADDR16_HA against an IFUNC ${mode}" ha \
    "ha.o: unsupported reloc 6 for IFUNC symbol" ha-out
  expect_contains "ADDR16_LO against an IFUNC ${mode}" \
    "ha.o: unsupported reloc 4 for IFUNC symbol" "$ha_err"
done
