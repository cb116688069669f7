# Inputs that are not usable objects, reported with their texts, while the
# inputs after them are still read.
source "$QUARN_E2E_LIB"

: > empty.o
printf '7 bytes' > seven
{ printf '\177ELF\001\001\000'; head -c 9 /dev/zero; } > badversion.o
head -c 20 /dev/zero | { printf '\177ELF\001\001\001'; head -c 13; } > short.o

run_capture r "$QUARN" empty.o seven badversion.o short.o missing.o
expect_eq "status" 1 "$r_status"
expect_contains "empty" "$QUARN: error: empty.o: file is empty" "$r_err"
expect_contains "not an object" "$QUARN: error: seven: not an object or archive" "$r_err"
expect_contains "bad version" "$QUARN: error: badversion.o: invalid ELF version 0" "$r_err"
expect_contains "too short" "$QUARN: error: short.o: ELF file too short" "$r_err"
expect_contains "missing" "$QUARN: error: cannot open missing.o" "$r_err"
