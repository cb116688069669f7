# cmake --install puts the eight programs and libvusk under a prefix, and
# they run from there once the prefix is moved: each finds libvusk through
# a run path relative to itself, never through the build tree.
source "$QUARN_E2E_LIB"
require_tools cmake llvm-readelf clang qemu-arm

build_dir=$(dirname "$QUARN_BIN_DIR")
programs=(quarn kestrin symscan secsize lineof strscan unmangle hdrpatch)
run_capture install cmake --install "$build_dir" --prefix "$E2E_WORK/first"
expect_eq "install: $install_err" 0 "$install_status"
mv first moved
prefix=$E2E_WORK/moved

for p in "${programs[@]}"; do
  [ -x "$prefix/bin/$p" ] || fail "$p is not installed"
done
[ -f "$prefix/lib/libvusk.so" ] || fail "libvusk is not installed"

for p in "${programs[@]}" ../lib/libvusk.so; do
  capture dyn llvm-readelf -d "$prefix/bin/$p"
  expect_not_contains "$p names no build directory" "$build_dir" "$dyn"
done
for p in kestrin symscan secsize lineof strscan unmangle; do
  capture dyn llvm-readelf -d "$prefix/bin/$p"
  expect_contains "$p's run path" '[$ORIGIN/../lib]' "$dyn"
  # The dynamic loader's own account of what it would load.
  capture loaded env LD_TRACE_LOADED_OBJECTS=1 "$prefix/bin/$p"
  expect_contains "$p loads the installed libvusk" "libvusk.so => $prefix/bin/../lib/libvusk.so" "$loaded"
done

# The installed programs work: quarn links for the host, kestrin for ARM,
# the tools read the result.
write_file main.c <<'C'
int answer(void) { return 42; }
void _start(void) { __asm__ volatile("syscall" :: "a"(60), "D"(answer())); }
C
compile_for x86_64-linux-gnu main.o main.c -O1 -g -fPIE
run_capture link "$prefix/bin/quarn" -static -o prog-quarn main.o
expect_eq "installed quarn links: $link_err" 0 "$link_status"
run_capture run ./prog-quarn
expect_eq "program linked by the installed quarn" 42 "$run_status"
write_file arm.c <<'C'
void _start(void) { __asm__ volatile("mov r0, #42\n\tmov r7, #1\n\tsvc #0"); }
C
compile_arm arm.o arm.c
run_capture link "$prefix/bin/kestrin" -static -o prog-kestrin arm.o
expect_eq "installed kestrin links: $link_err" 0 "$link_status"
run_capture run qemu-arm ./prog-kestrin
expect_eq "program linked by the installed kestrin" 42 "$run_status"
capture syms "$prefix/bin/symscan" prog-quarn
expect_contains "installed symscan" " T answer" "$syms"
capture sizes "$prefix/bin/secsize" prog-quarn
expect_contains "installed secsize" "prog-quarn" "$sizes"
capture line "$prefix/bin/lineof" -e prog-quarn -f "0x$(awk '$3 == "answer" { print $1 }' <<< "$syms")"
expect_contains "installed lineof" "main.c:1" "$line"
capture text "$prefix/bin/strscan" "$prefix/bin/strscan"
expect_contains "installed strscan" "GLIBC" "$text"
capture name "$prefix/bin/unmangle" _ZN5quarn4linkEv
expect_eq "installed unmangle" "quarn::link()" "$name"
capture version "$prefix/bin/hdrpatch" --version
expect_contains "installed hdrpatch" "hdrpatch" "$version"
