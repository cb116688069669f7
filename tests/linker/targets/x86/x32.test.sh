# x32 (the 32-bit ABI of x86-64) and the other flavours, which cannot run
# here: selection by -m and --oformat, and the headers, PLT bytes, GOT
# slots, relocations and TLS rewrites of x32 outputs.
source "$QUARN_E2E_LIB"

for pair in "elf32_x86_64 elf32-x86-64" "elf_x86_64 elf64-x86-64" \
            "elf_x86_64_nacl elf64-x86-64-nacl" "elf32_x86_64_nacl elf32-x86-64-nacl"; do
  set -- $pair
  capture format "$QUARN" -m "$1" --print-output-format
  expect_eq "emulation $1" "$2" "$format"
  capture format "$QUARN" --oformat "$2" --print-output-format
  expect_eq "format $2" "$2" "$format"
done

write_file lib.c <<'C'
int ext_data = 9;
int ext_func(int x) { return x + 1; }
C
write_file use.c <<'C'
extern int ext_func(int);
extern int ext_data;
__thread int tls_var = 5;
static int local_value = 3;
int *pointer = &local_value;
int entry(void) { return ext_func(ext_data) + tls_var + *pointer; }
C
for f in lib use; do
  compile_for x86_64-linux-gnux32 "$f.o" "$f.c" -O2 -fPIC
done
for how in "" "-m elf32_x86_64" "--oformat elf32-x86-64"; do
  run_capture link "$QUARN" $how -shared -o libx.so lib.o
  expect_eq "x32 library ($how)" 0 "$link_status"
  run_capture link "$QUARN" $how -shared -o use.so use.o libx.so
  expect_eq "x32 shared object ($how)" 0 "$link_status"
  expect_eq "x32 link messages ($how)" "" "$link_err"
done

headers=$(llvm-readelf -h use.so)
expect_contains "32-bit class" "ELF32" "$headers"
expect_contains "x86-64 machine" "Advanced Micro Devices X86-64" "$headers"

relocs=$(llvm-readelf -r use.so | awk '/R_X86/ { print $3, $5 }')
expect_eq "x32 relocations" "R_X86_64_RELATIVE 
R_X86_64_GLOB_DAT ext_data
R_X86_64_DTPMOD64 tls_var
R_X86_64_DTPOFF64 tls_var
R_X86_64_GLOB_DAT pointer
R_X86_64_JUMP_SLOT ext_func
R_X86_64_JUMP_SLOT __tls_get_addr" "$relocs"

# The PLT is the x86-64 one; .got.plt keeps 8-byte words, the first the
# address of .dynamic, each slot its entry's push.
expect_eq "x32 PLT" "     2e0: ff 35 0a 1d 00 00
     2e6: ff 25 0c 1d 00 00
     2ec: 90
     2ed: 90
     2ee: 90
     2ef: 90
     2f0: ff 25 0a 1d 00 00
     2f6: 68 00 00 00 00
     2fb: e9 e0 ff ff ff
     300: ff 25 02 1d 00 00
     306: 68 01 00 00 00
     30b: e9 d0 ff ff ff" "$(llvm-objdump -d -j .plt use.so | grep '^ ' | cut -f1 | sed 's/ *$//')"
expect_eq "x32 .got.plt" "Hex dump of section '.got.plt':
0x00001fe8 1c1f0000 00000000 00000000 00000000 ................
0x00001ff8 00000000 00000000 f6020000 00000000 ................
0x00002008 06030000 00000000                   ........" "$(llvm-readelf -x .got.plt use.so)"
expect_contains "dynamic section where word 0 points" "00001f1c" "$(llvm-readelf -S use.so | grep ' .dynamic')"

# -z bndplt has no x32 form: the standard table stays.
run_capture link "$QUARN" -shared -z bndplt -o bnd.so use.o libx.so
expect_eq "x32 -z bndplt" "$(llvm-objdump -d -j .plt use.so | grep '^ ')" \
  "$(llvm-objdump -d -j .plt bnd.so | grep '^ ')"

# General-dynamic accesses of a static x32 program become local-exec: the
# 15-byte sequence without the leading prefix.
write_file exe.c <<'C'
__thread int tv = 5;
__thread int tv2 = 6;
int v = 3;
int *p = &v;
int _start(void) { return tv + tv2 + *p; }
C
compile_for x86_64-linux-gnux32 exe.o exe.c -O2 -fPIC
run_capture link "$QUARN" -static -o exe exe.o
expect_eq "x32 static link" 0 "$link_status"
code=$(llvm-objdump -d exe | sed -n '/<_start>:/,/^$/p' | cut -f1 | sed 's/ *$//' | sed -n 3,6p)
expect_eq "x32 local-exec rewrite" "  4000e1: 64 8b 04 25 00 00 00 00
  4000e9: 48 8d 80 f8 ff ff ff
  4000f0: 89 c3
  4000f2: 64 8b 04 25 00 00 00 00" "$code"
