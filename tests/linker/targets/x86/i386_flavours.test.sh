# The flavours of the i386 backend: the Intel MCU (its own machine number,
# chosen by its objects, by -m elf_iamcu or by --oformat elf32-iamcu), the
# FreeBSD form of i386 (OS/ABI 9) and Native Client (chosen by the NaCl
# note of an input: its own text address, pages, code segment and 64-byte
# PLT entries); checked by their headers and PLT bytes.
source "$QUARN_E2E_LIB"

# section_field FILE NAME K: field K after the name in NAME's line of the
# section table (1 address, 2 offset, 3 size).
section_field() {
  awk -v n="$2" -v k="$3" '{ for (i = 1; i < NF; i++) if ($i == n) { print $(i + 1 + k); exit } }' < <(llvm-readelf -S "$1")
}

section_hex() {
  awk '/^0x/ { s = substr($0, 12, 35); gsub(/ /, "", s); printf "%s", s }'
}

write_file m.c <<'C'
extern int imported(int);
int value = 3;
int _start(void) { return imported(value); }
C
write_file lib.c <<'C'
int imported(int x) { return x + 1; }
C
clang --target=i586-intel-elfiamcu -O1 -c m.c -o m_iamcu.o || fail "compile for the MCU"
clang --target=i586-intel-elfiamcu -O1 -fPIC -c lib.c -o lib_iamcu.o || fail "compile MCU library"
clang --target=i386-linux-gnu -O1 -c m.c -o m_i386.o || fail "compile for i386"
clang --target=i386-linux-gnu -O1 -fPIC -c lib.c -o lib_i386.o || fail "compile i386 library"

# The MCU is chosen by its objects, and by name.
"$QUARN" -shared -o lib_iamcu.so lib_iamcu.o || fail "MCU library"
for how in "" "-m elf_iamcu" "--oformat elf32-iamcu"; do
  run_capture link "$QUARN" $how -o "mcu" m_iamcu.o lib_iamcu.so --print-output-format
  expect_eq "MCU link ($how) status" 0 "$link_status"
  expect_eq "MCU format name ($how)" "elf32-iamcu" "$link_out"
  headers=$(llvm-readelf -h -l mcu)
  expect_contains "MCU machine ($how)" "EM_IAMCU" "$headers"
  expect_contains "MCU class ($how)" "ELF32" "$headers"
  expect_contains "MCU text address ($how)" "0x08048000" "$headers"
done
# The MCU's PLT is the i386 one.
plt=$(llvm-readelf -x .plt mcu | section_hex)
got=$(section_field mcu .got.plt 1)
le32() { printf '%02x%02x%02x%02x' $(( $1 & 255 )) $(( ($1 >> 8) & 255 )) $(( ($1 >> 16) & 255 )) $(( ($1 >> 24) & 255 )); }
g=$((0x$got))
expect_eq "MCU PLT" \
  "ff35$(le32 $((g + 4)))ff25$(le32 $((g + 8)))00000000ff25$(le32 $((g + 12)))6800000000e9e0ffffff" \
  "$plt"

# An i386 object does not go into an MCU output.
run_capture mix "$QUARN" -m elf_iamcu -o mix m_i386.o lib_iamcu.so
expect_eq "i386 object in an MCU link" 1 "$mix_status"
expect_contains "i386 object in an MCU link names the object" "m_i386.o" "$mix_err"

# i386 by name, and its FreeBSD form.
"$QUARN" -m elf_i386 -shared -o lib_i386.so lib_i386.o || fail "i386 library"
run_capture plain "$QUARN" -m elf_i386 -o plain m_i386.o lib_i386.so --print-output-format
expect_eq "i386 format name" "elf32-i386" "$plain_out"
expect_contains "i386 machine" "Intel 80386" "$(llvm-readelf -h plain)"
run_capture bsd "$QUARN" --oformat elf32-i386-freebsd -o bsd m_i386.o lib_i386.so \
  --print-output-format
expect_eq "FreeBSD link status" 0 "$bsd_status"
expect_eq "FreeBSD format name" "elf32-i386-freebsd" "$bsd_out"
expect_contains "FreeBSD OS/ABI" "FreeBSD" "$(llvm-readelf -h bsd)"

# Code fill between input sections: the i386 no-op forms, and only
# single-byte no-ops for Native Client, which an input note selects.
write_file first.s <<'S'
  .text
  .p2align 4
  .globl _start
_start:
  ret
S
write_file second.s <<'S'
  .text
  .p2align 4
second:
  ret
S
write_file note.s <<'S'
  .section .note.NaCl,"a",@note
  .long 5
  .long 7
  .long 1
  .asciz "NaCl"
  .p2align 2
  .asciz "x86-32"
  .p2align 2
S
clang --target=i386-linux-gnu -c first.s -o first.o || fail "assemble"
clang --target=i386-linux-gnu -c second.s -o second.o || fail "assemble"
cat note.s first.s > nacl_first.s
cat note.s second.s > nacl_second.s
clang --target=i386-linux-gnu -c nacl_first.s -o nacl_first.o || fail "assemble"
clang --target=i386-linux-gnu -c nacl_second.s -o nacl_second.o || fail "assemble"

run_capture fill "$QUARN" -o fill first.o second.o
expect_eq "i386 fill link status" 0 "$fill_status"
text=$(llvm-readelf -x .text fill | section_hex)
expect_eq "i386 fill of 15 bytes" "c3eb0d90909090909090909090909090c3" "$text"

run_capture nacl "$QUARN" -o nacl nacl_first.o nacl_second.o --print-output-format
expect_eq "NaCl link status" 0 "$nacl_status"
expect_eq "NaCl format name" "elf32-i386-nacl" "$nacl_out"
headers=$(llvm-readelf -h -l nacl)
expect_contains "NaCl entry in its text address" "0x20000" "$headers"
expect_contains "NaCl pages" "0x10000" "$headers"
text=$(llvm-readelf -x .text nacl | section_hex)
expect_eq "NaCl fill of 15 bytes" "c3909090909090909090909090909090c3" "$text"

# Native Client by name, with inputs that carry its note.
run_capture naclname "$QUARN" --oformat elf32-i386-nacl -o naclname nacl_first.o nacl_second.o \
  --print-output-format
expect_eq "NaCl by name status" 0 "$naclname_status"
expect_eq "NaCl by name format" "elf32-i386-nacl" "$naclname_out"
expect_contains "NaCl by name text address" "0x20000" "$(llvm-readelf -l naclname)"
