# hdrpatch: machine, type and OS/ABI changes of ELF files and of the members
# of normal, thin and nested archives, in place, and each error case.
source "$QUARN_E2E_LIB"
export LC_ALL=C
HDRPATCH=$QUARN_BIN_DIR/hdrpatch
FIX=$QUARN_SOURCE_DIR/tests/tools/fixtures

compile_for x86_64-linux-gnu x64.o "$FIX/x86-64-syms.s"
compile_arm arm.o "$FIX/arm-syms.s"

# field FILE NAME: one line of the file header as llvm-readelf prints it.
field() {
  llvm-readelf -h "$1" | sed -n "s|^ *$2: *||p"
}

cp x64.o a.o
"$HDRPATCH" --output-osabi Linux a.o || fail "osabi change failed"
expect_eq "OS/ABI changed" "UNIX - GNU" "$(field a.o OS/ABI)"
# The machine matches already: the other changes are still made.
"$HDRPATCH" --output-mach X86-64 --output-osabi FreeBSD --output-type Dyn a.o \
  || fail "matching machine failed"
expect_eq "OS/ABI changed with a matching machine" "UNIX - FreeBSD" "$(field a.o OS/ABI)"
expect_eq "type changed with a matching machine" "DYN (Shared object file)" "$(field a.o Type)"
cmp <(tail -c +21 x64.o) <(tail -c +21 a.o) || fail "bytes past the header changed"

# Class checks, per file.
cp x64.o b.o
run_capture r "$HDRPATCH" --output-mach i386 b.o
expect_eq "output class status" 1 "$r_status"
expect_eq "output class" "hdrpatch: Error: b.o: Unmatched output EI_CLASS: 2 is not 1" "$r_err"
cp x64.o c.o
printf '\003\000' | dd of=c.o bs=1 seek=18 conv=notrunc 2> /dev/null
cp x64.o d.o
run_capture r "$HDRPATCH" --output-type exec c.o d.o
expect_eq "input class" "hdrpatch: Error: c.o: Unmatched input EI_CLASS: 2 is not 1" "$r_err"
expect_eq "the next file is judged by itself" "EXEC (Executable file)" "$(field d.o Type)"
run_capture r "$HDRPATCH" --input-type dyn --output-type exec x64.o
expect_eq "input type" "hdrpatch: Error: x64.o: Unmatched e_type: 1 is not 3" "$r_err"
run_capture r "$HDRPATCH" --input-osabi linux --output-type exec x64.o
expect_eq "input osabi" "hdrpatch: Error: x64.o: Unmatched EI_OSABI: 0 is not 3" "$r_err"

# Big-endian files keep their byte order.
compile_for armeb-linux-gnueabi be.o "$FIX/arm-syms.s"
"$HDRPATCH" --output-mach x86_64 be.o || fail "big-endian change failed"
expect_eq "big-endian machine" "0 62" "$(od -An -tu1 -j18 -N2 be.o | tr -s ' ' | sed 's/^ //')"

# Short files.
printf 'abc' > short
printf '0123456789' > mid
run_capture r "$HDRPATCH" --output-type rel short mid
expect_eq "short files" "hdrpatch: Error: short: Failed to read file's magic number
hdrpatch: Error: mid: Failed to read ELF header" "$r_err"
run_capture r "$HDRPATCH" --output-type rel missing .
expect_eq "missing and directory" "hdrpatch: Error: 'missing': No such file
hdrpatch: Error: '.' is not an ordinary file" "$r_err"

# A normal archive: every ELF member, a text member reported, walk goes on.
cp x64.o m1.o
cp arm.o member_with_a_long_name.o
printf 'text\n' > t.txt
llvm-ar rcs lib.a m1.o t.txt member_with_a_long_name.o
run_capture r "$HDRPATCH" --output-osabi linux lib.a
expect_eq "archive status" 1 "$r_status"
expect_eq "text member" "hdrpatch: Error: lib.a(t.txt): Failed to read ELF header" "$r_err"
mkdir x && (cd x && llvm-ar x ../lib.a)
expect_eq "first member" "UNIX - GNU" "$(field x/m1.o OS/ABI)"
expect_eq "long-named member" "UNIX - GNU" "$(field x/member_with_a_long_name.o OS/ABI)"
printf '!<arch>\n' > empty.a
capture out "$HDRPATCH" --output-osabi linux empty.a
# A damaged header stops the walk after the members before it.
cp lib.a broken.a
size=$(stat -c %s broken.a)
printf 'XX' | dd of=broken.a bs=1 seek=$((size - $(stat -c %s member_with_a_long_name.o) - 2)) conv=notrunc 2> /dev/null
run_capture r "$HDRPATCH" --output-osabi none broken.a
expect_contains "damaged header" "did not find a valid archive header" "$r_err"

# Thin archives: members relative to the archive's directory.
mkdir sub
cp x64.o sub/t1.o
llvm-ar rcs --thin sub/thin.a sub/t1.o
"$HDRPATCH" --output-type exec sub/thin.a || fail "thin archive failed"
expect_eq "thin member" "EXEC (Executable file)" "$(field sub/t1.o Type)"

# header NAME SIZE: a 60-byte member header.
header() {
  printf '%-16s%-12s%-6s%-6s%-8s%-10s`\n' "$1" 0 0 0 644 "$2"
}
# thin_archive OUT LONGNAME MEMBERNAME: a thin archive whose one member
# names LONGNAME through the long-name table.
thin_archive() {
  local table="$2/"$'\n'
  { printf '!<thin>\n'; header // ${#table}; printf '%s' "$table"
    [ $((${#table} % 2)) -eq 0 ] || printf '\n'
    header "$3" "$(stat -c %s x64.o)"; } > "$1"
}
# A member of an archive nested in a thin archive is edited inside it.
cp x64.o n1.o
llvm-ar rcS inner.a n1.o
thin_archive nest.a inner.a /0:8
"$HDRPATCH" --output-osabi linux nest.a || fail "nested member failed"
mkdir y && (cd y && llvm-ar x ../inner.a)
expect_eq "nested member" "UNIX - GNU" "$(field y/n1.o OS/ABI)"

# Paths from the archive's bytes never reach outside its directory tree.
mkdir outside inside
cp x64.o outside/victim.o
thin_archive inside/up.a ../outside/victim.o /0
run_capture r "$HDRPATCH" --output-type exec inside/up.a
expect_eq "parent path refused" 1 "$r_status"
expect_contains "parent path message" "lies outside the archive's directory" "$r_err"
thin_archive inside/abs.a "$PWD/outside/victim.o" /0
run_capture r "$HDRPATCH" --output-type exec inside/abs.a
expect_eq "absolute path refused" 1 "$r_status"
expect_eq "victim untouched" "REL (Relocatable file)" "$(field outside/victim.o Type)"

# Options.
run_capture r "$HDRPATCH" --output-mach vax a.o
expect_eq "unknown machine" "Unknown machine type: vax" "$r_err"
run_capture r "$HDRPATCH" --output-osabi nosuch a.o
expect_eq "unknown osabi" "Unknown OSABI: nosuch" "$r_err"
run_capture r "$HDRPATCH" --output-type core a.o
expect_eq "unknown type" "Unknown type: core" "$r_err"
run_capture r "$HDRPATCH" a.o
expect_eq "no output option" 1 "$r_status"
expect_contains "no output option usage" "Usage: hdrpatch <option(s)> elffile(s)" "$r_err"
