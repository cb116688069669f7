# hdrpatch takes the machine of every backend of the toolchain by name,
# writes its number in the file's byte order, refuses a machine of the
# other class, and its usage lists the names it accepts.
source "$QUARN_E2E_LIB"
export LC_ALL=C
HDRPATCH=$QUARN_BIN_DIR/hdrpatch

write_file f.c <<'C'
int f(int x) { return x + 1; }
C
compile_for x86_64-linux-gnu x64.o f.c
compile_for i386-linux-gnu i386.o f.c
compile_for powerpc64-linux-gnu ppc64be.o f.c

machine_of() {
  llvm-readelf -h "$1" | awk -F: '/Machine:/ { sub(/^ +/, "", $2); print $2 }'
}

# Each row: name (any case), input object, the machine llvm-readelf shows.
while read -r name obj shown; do
  cp "$obj" edit.o
  capture out "$HDRPATCH" --output-mach "$name" edit.o
  expect_eq "--output-mach $name" "$shown" "$(machine_of edit.o)"
done <<'ROWS'
arm i386.o ARM
ARM i386.o ARM
aarch64 x64.o AArch64
mips i386.o MIPS R3000
ppc i386.o PowerPC
powerpc64 ppc64be.o PowerPC64
s390x x64.o IBM S/390
sparc i386.o Sparc
sparc32plus i386.o Sparc v8+
sparcv9 x64.o Sparc v9
tilegx x64.o Tilera TILE-Gx multicore architecture family
x86-64 i386.o Advanced Micro Devices X86-64
ROWS

# A big-endian file keeps its byte order: the reader decodes the machine
# with it.
cp ppc64be.o be.o
capture out "$HDRPATCH" --output-mach sparc64 be.o
expect_eq "big-endian machine" "Sparc v9" "$(machine_of be.o)"

# A 32-bit-only machine on a 64-bit file fails, and leaves the file alone.
cp x64.o wrong.o
run_capture r "$HDRPATCH" --output-mach arm wrong.o
expect_eq "class status" 1 "$r_status"
expect_contains "class message" "hdrpatch: Error: wrong.o: Unmatched output EI_CLASS: 2 is not 1" "$r_err"
cmp -s x64.o wrong.o || fail "wrong.o was changed"

run_capture r "$HDRPATCH" --output-mach vax wrong.o
expect_eq "unknown machine status" 1 "$r_status"

capture out "$HDRPATCH" --help
expect_contains "machine list" "  <machine> is one of: none i386 iamcu l1om k1om x86-64 x86_64 arm aarch64 mips
    ppc powerpc ppc64 powerpc64 s390 s390x sparc sparc32plus sparcv9 sparc64
    tilegx" "$out"
expect_contains "type list" "  <type> is one of: rel exec dyn none" "$out"
expect_contains "osabi list" "  <osabi> is one of: none HPUX NetBSD Norv Linux Solaris AIX Irix FreeBSD TRU64
    Modesto OpenBSD OpenVMS NSK AROS FenixOS" "$out"
