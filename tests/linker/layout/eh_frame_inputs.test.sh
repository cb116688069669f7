# Unwind frames of many inputs. Objects named on the command line have
# their .eh_frame taken apart while they are read, archive members when
# they are laid out: both ways, on any thread count, give the same output.
# Also: CIEs met in different orders are written once each, the FDE of a
# COMDAT function once, the FDEs of sections --gc-sections removes not at
# all; a section that is no table the linker understands is copied and the
# search table left out; a relocation section of an uneven size is
# reported once.
source "$QUARN_E2E_LIB"
require_tools qemu-arm python3 llvm-ar llvm-dwarfdump
require_dirs "$ARM_SYSROOT"

# expect_same_output WHAT REFERENCE LINK-ARGS...: links LINK-ARGS with -o and
# the output is REFERENCE byte for byte.
expect_same_output() {
  local what=$1 reference=$2
  shift 2
  run_capture same "$@" -o "$reference.again"
  expect_eq "$what: status: $same_err" 0 "$same_status"
  cmp -s "$reference" "$reference.again" || fail "$what differs from $reference"
}

# The host's C++: exceptions thrown through functions of three objects.
# main.o has only a CIE with a personality; a.o and b.o a plain one first,
# then one with a personality. Both define the COMDAT function twice().
write_file a.cc <<'CXX'
#include <cstdio>
#include <stdexcept>
__attribute__((noinline)) inline int twice(int x)
{
  if (x < 0)
    throw std::runtime_error("negative");
  return 2 * x;
}
int plain_a(int x) { return x + 1; }
int unused_a(int x) { return x * 3; }
int guarded_a(int x)
{
  try { return twice(x); }
  catch (const std::exception& e) { std::printf("a caught %s\n", e.what()); return -1; }
}
CXX
sed 's/_a\b/_b/g; s/a caught/b caught/; s/return twice(x);/return twice(x) + 1;/' a.cc > b.cc
write_file main.cc <<'CXX'
#include <cstdio>
#include <stdexcept>
int guarded_a(int);
int guarded_b(int);
int plain_a(int);
int plain_b(int);
int main()
{
  std::printf("%d %d %d %d\n", guarded_a(20), guarded_b(-1), plain_a(1), plain_b(1));
  try { guarded_a(-5); throw std::logic_error("main"); }
  catch (const std::exception& e) { std::printf("main caught %s\n", e.what()); }
  return 0;
}
CXX
for f in main a b; do
  clang++ -O1 -ffunction-sections -c $f.cc -o $f.o || fail "compile $f.cc"
done
llvm-ar rc lib.a main.o a.o b.o || fail "archive"
expected="b caught negative
40 -1 2 2
a caught negative
main caught main"

# fde_count FILE, fdes_at FILE SYMBOL: the FDEs of FILE, and those whose
# range starts at SYMBOL (address 0 when SYMBOL is empty).
fde_count() { grep -c ' FDE ' <<< "$(llvm-dwarfdump --eh-frame "$1")"; }
fdes_at() {
  local address=00000000
  [ -z "$2" ] || address=$(awk -v n="$2" '$8 == n { print substr($2, length($2) - 7) }' \
                           <<< "$(llvm-readelf -s "$1")")
  [ -n "$address" ] || { echo 0; return; }
  grep -c "pc=$address\.\.\." <<< "$(llvm-dwarfdump --eh-frame "$1")" || true
}

for gc in "" -Wl,--gc-sections; do
  out=prog${gc:+-gc}
  run_capture link clang++ --ld-path="$QUARN" $gc main.o a.o b.o -o $out
  expect_eq "$out: link status: $link_err" 0 "$link_status"
  run_capture run ./$out
  expect_eq "$out: output" "$expected" "$run_out"
  expect_same_on_threads $out clang++ --ld-path="$QUARN" $gc main.o a.o b.o
  expect_same_output "$out from the archive" $out clang++ --ld-path="$QUARN" $gc \
    -Wl,--whole-archive lib.a -Wl,--no-whole-archive
  expect_same_output "$out from the archive on threads" $out clang++ --ld-path="$QUARN" $gc \
    -Wl,--threads -Wl,--whole-archive lib.a -Wl,--no-whole-archive

  frames=$(llvm-dwarfdump --eh-frame $out)
  expect_eq "$out: the two CIEs of the objects and the start-up files' one" 3 \
    "$(grep -c ' CIE$' <<< "$frames")"
  expect_eq "$out: one FDE of the COMDAT function" 1 "$(fdes_at $out _Z5twicei)"
  # The FDE of a discarded copy would be relocated to address 0.
  expect_eq "$out: no FDE of code left out" 0 "$(fdes_at $out '')"
done
expect_eq "an FDE for unused_a" 1 "$(fdes_at prog _Z8unused_ai)"
expect_eq "the FDEs of the unused functions collected" $(( $(fde_count prog) - 2 )) \
  "$(fde_count prog-gc)"

# 32-bit ARM with .eh_frame: start.o calls f2 of a good object; odd.o's CIE
# has a version the linker does not read.
write_file start.s <<'ASM'
        .syntax unified
        .cfi_sections .eh_frame
        .text
        .globl _start
_start: .cfi_startproc
        bl f2
        mov r7, #1
        svc #0
        .cfi_endproc
        .globl f2
f2:     .cfi_startproc
        push {r4, lr}
        .cfi_def_cfa_offset 8
        mov r0, #42
        pop {r4, pc}
        .cfi_endproc
ASM
write_file odd.s <<'ASM'
        .syntax unified
        .cfi_sections .eh_frame
        .text
        .globl f3
f3:     .cfi_startproc
        bx lr
        .cfi_endproc
ASM
compile_arm start.o start.s
compile_arm odd-good.o odd.s
corrupt() { python3 "$QUARN_SOURCE_DIR/tests/lib/corrupt-elf.py" "$@" || fail "corrupt $2"; }
corrupt odd-good.o odd.o data,.eh_frame,8,02
llvm-ar rc odd.a start.o odd.o || fail "archive"

run_capture link "$QUARN" -static --eh-frame-hdr -o odd start.o odd.o
expect_eq "odd: link status: $link_err" 0 "$link_status"
run_capture run run_arm ./odd
expect_eq "odd: exit status" 42 "$run_status"
for threads in --threads --thread-count=3; do
  expect_same_output "odd with $threads" odd "$QUARN" $threads -static --eh-frame-hdr \
    start.o odd.o
done
expect_same_output "odd from the archive" odd "$QUARN" -static --eh-frame-hdr \
  --whole-archive odd.a
frames=$(llvm-dwarfdump --eh-frame odd 2>&1)
expect_contains "the odd CIE copied" "unsupported CIE version" "$frames"
expect_eq "the odd section's FDE and the two merged ones" 3 "$(grep -c ' FDE ' <<< "$frames")"
# Version 1, pc-relative pointer, no table.
hdr=$(llvm-objdump -s -j .eh_frame_hdr odd)
expect_contains "no search table" "011bffff" "$hdr"

corrupt start.o uneven.o shdr,.rel.eh_frame,size,12
for threads in --no-threads --threads; do
  run_capture uneven "$QUARN" $threads -static -o uneven uneven.o
  expect_eq "uneven with $threads: status" 1 "$uneven_status"
  expect_eq "uneven with $threads: reported once" 1 \
    "$(grep -c 'uneven.o: reloc section size 12 is not a multiple of reloc size 8' \
        <<< "$uneven_err")"
done
