# kestrin's dynamic outputs, on inputs that need no relocation applied:
# - a shared library with a version node: its dynamic symbols, hash tables,
#   .dynamic and version sections, and a program linked by quarn against it
#   that needs the node and runs under qemu-arm with each --hash-style;
# - a dynamic program: .interp and PT_INTERP, PT_DYNAMIC, DT_NEEDED,
#   DT_RUNPATH or DT_RPATH, and a run through the loader;
# - .eh_frame_hdr: its table, decoded, lists every FDE of .eh_frame by
#   start address, as llvm-dwarfdump reads them.
source "$QUARN_E2E_LIB"

require_tools qemu-arm
require_dirs "$ARM_SYSROOT/lib"
PATH="$QUARN_BIN_DIR:$PATH"
L=$ARM_SYSROOT/lib

# --- A shared library of position-independent code without relocations
# (the unwinding directives, which would need one, are left out).
write_file twice.c <<'C'
int twice(int x) { return 2 * x; }
int helper_local(int x) { return x + 1; }
C
clang --target=$ARM_TRIPLE -mfloat-abi=hard -O1 -fPIC -S twice.c -o twice.full.s \
  || fail "clang -S twice.c"
grep -v -E '^\s*\.(fnstart|fnend|cantunwind)' twice.full.s > twice.s
compile_arm twice.o twice.s
capture relocs llvm-readelf -r twice.o
expect_contains "twice.o has no relocations" "There are no relocations" "$relocs"

write_file twice.map <<'MAP'
TWICE_1.0 { global: twice; local: *; };
MAP

write_file main.c <<'C'
#include <stdio.h>
int twice(int);
int main(void) { printf("%d\n", twice(21)); return 0; }
C
compile_arm main.o main.c

for style in both sysv norv; do
  dir=lib-$style
  mkdir -p "$dir"
  run_capture lib kestrin -shared -soname libtwice.so --hash-style=$style \
    --version-script twice.map twice.o -o "$dir/libtwice.so"
  expect_eq "$style: link status" 0 "$lib_status"
  expect_eq "$style: link messages" "" "$lib_err"

  capture dynsyms llvm-readelf --dyn-syms "$dir/libtwice.so"
  expect_contains "$style: exported" "GLOBAL DEFAULT" "$(grep -F 'twice@@TWICE_1.0' <<< "$dynsyms")"
  expect_not_contains "$style: made local by the script" "helper_local" "$dynsyms"

  capture dynamic llvm-readelf -d "$dir/libtwice.so"
  expect_contains "$style: soname" "Library soname: [libtwice.so]" "$dynamic"
  expect_contains "$style: verdefs" "(VERDEFNUM) 2" "$dynamic"
  for tag in STRTAB SYMTAB VERSYM VERDEF; do
    expect_contains "$style: $tag" "($tag)" "$dynamic"
  done
  case $style in
    sysv) expect_contains "sysv: HASH" "(HASH)" "$dynamic"
          expect_not_contains "sysv: no GNU_HASH" "GNU_HASH" "$dynamic" ;;
    norv) expect_contains "norv: GNU_HASH" "(GNU_HASH)" "$dynamic"
          expect_not_contains "norv: no HASH" " (HASH)" "$dynamic" ;;
    both) expect_contains "both: HASH" " (HASH)" "$dynamic"
          expect_contains "both: GNU_HASH" "(GNU_HASH)" "$dynamic" ;;
  esac

  capture versions llvm-readelf -V "$dir/libtwice.so"
  expect_contains "$style: base version" "Flags: BASE  Index: 1  Cnt: 1  Name: libtwice.so" "$versions"
  expect_contains "$style: node" "Index: 2  Cnt: 1  Name: TWICE_1.0" "$versions"
  expect_contains "$style: symbol version" "2 (TWICE_1.0)" "$versions"

  # Each hash table finds the symbol as the tools look it up.
  capture hashed llvm-readelf --hash-symbols "$dir/libtwice.so"
  expect_contains "$style: hashed" "twice" "$hashed"

  # A program quarn links needs the node and runs through the loader,
  # which finds the symbol through the table the library has.
  run_capture prog clang --target=$ARM_TRIPLE -mfloat-abi=hard -march=armv7-a \
    --ld-path="$QUARN" main.o -L"$dir" -ltwice -o "$dir/main"
  expect_eq "$style: program link" 0 "$prog_status"
  capture needs llvm-readelf -V "$dir/main"
  expect_contains "$style: program needs the node" "Name: TWICE_1.0" "$needs"
  run_capture run qemu-arm -L "$ARM_SYSROOT" -E LD_LIBRARY_PATH="$dir" "./$dir/main"
  expect_eq "$style: run status" 0 "$run_status"
  expect_eq "$style: run output" 42 "$run_out"
done

# The big-endian emulation writes the same tables in its byte order: the
# tools find the symbol through both hash tables and read its version.
clang --target=armeb-linux-gnueabihf -c twice.s -o twice-be.o || fail "clang armeb twice.s"
run_capture lib kestrin -m armelfb_linux_eabi -shared -soname libtwice.so \
  --version-script twice.map twice-be.o -o libtwice-be.so
expect_eq "big-endian: link status" 0 "$lib_status"
capture hashed llvm-readelf --hash-symbols --dyn-syms -V libtwice-be.so
expect_eq "big-endian: found through both tables" 2 \
  "$(grep -c -E '^ +1 +[01]: .* twice@@TWICE_1.0$' <<< "$hashed")"
expect_contains "big-endian: version node" "Index: 2  Cnt: 1  Name: TWICE_1.0" "$hashed"

# The same library through the compiler driver, which adds its own options
# (hash style, build-id, frame-table header), loaded by the same program.
mkdir -p lib-drv
run_capture lib clang --target=$ARM_TRIPLE -mfloat-abi=hard -shared -nostdlib \
  --ld-path="$QUARN_BIN_DIR/kestrin" twice.o -Wl,-soname,libtwice.so \
  -Wl,--version-script,twice.map -o lib-drv/libtwice.so
expect_eq "driver: link status" 0 "$lib_status"
expect_eq "driver: link messages" "" "$lib_err"
run_capture run qemu-arm -L "$ARM_SYSROOT" -E LD_LIBRARY_PATH=lib-drv ./lib-both/main
expect_eq "driver: run output" 42 "$run_out"

# A node with a parent, and a program kestrin links that refers (without
# relocations) to versioned symbols of two libraries: it needs each
# library's version, and the loader, which checks them, runs it.
write_file twice2.map <<'MAP'
TWICE_1.0 { global: twice; local: *; };
TWICE_2.0 { global: helper_local; } TWICE_1.0;
MAP
mkdir -p lib-v2
run_capture lib kestrin -shared -soname libtwice.so --version-script twice2.map twice.o \
  -o lib-v2/libtwice.so
expect_eq "parent: link status" 0 "$lib_status"
capture versions llvm-readelf -V lib-v2/libtwice.so
expect_contains "node with a parent" "Index: 3  Cnt: 2  Name: TWICE_2.0" "$versions"
expect_contains "the parent" "Parent 1: TWICE_1.0" "$versions"
write_file refs.s <<'SRC'
  .text
  .globl _start
_start:
  mov r0, #42
  mov r7, #1
  svc #0
  .globl twice
  .globl puts
SRC
compile_arm refs.o refs.s
run_capture link kestrin refs.o lib-v2/libtwice.so "$L/libc.so.6" -rpath-link "$L" \
  --dynamic-linker /lib/ld-linux-armhf.so.3 -o refs
expect_eq "refs: link status" 0 "$link_status"
capture needs llvm-readelf -V --dyn-syms refs
expect_contains "refs: twice" "GLOBAL DEFAULT   UND twice@TWICE_1.0" "$needs"
expect_contains "refs: puts, bound as referred to" "GLOBAL DEFAULT   UND puts@GLIBC_2.4" "$needs"
expect_contains "refs: needs of libtwice" "File: libtwice.so  Cnt: 1" "$needs"
expect_contains "refs: needs of libc" "File: libc.so.6  Cnt: 1" "$needs"
run_capture run qemu-arm -L "$ARM_SYSROOT" -E LD_LIBRARY_PATH=lib-v2 ./refs
expect_eq "refs: runs with its versions found" 42 "$run_status"

# --- A dynamic program that exits at once, and a frame table written by
# hand with absolute start addresses, so that nothing needs relocating.
write_file prog.s <<'SRC'
  .syntax unified
  .arm
  .text
  .globl _start
  .type _start,%function
_start:
  mov r0, #42
  mov r7, #1
  svc #0
  .size _start, .-_start
  .globl helper
  .type helper,%function
helper:
  bx lr
  .size helper, .-helper

  .section .eh_frame,"a",%progbits
cie:
  .word cie_end - cie_start
cie_start:
  .word 0
  .byte 1
  .asciz "zR"
  .uleb128 2
  .sleb128 -4
  .byte 14
  .uleb128 1
  .byte 0x03
  .byte 0x0c, 13, 0
  .p2align 2
cie_end:
  .macro fde start, length
  .word 1f - 0f
0:
  .word 0b - cie
  .word \start
  .word \length
  .uleb128 0
  .p2align 2
1:
  .endm
  fde 0x30000, 0x20
  fde 0x10000, 0x10
  fde 0x20000, 0x8
SRC
compile_arm prog.o prog.s

for dtags in "--enable-new-dtags:RUNPATH" "--disable-new-dtags:RPATH"; do
  run_capture link kestrin prog.o "$L/libc.so.6" -rpath-link "$L" \
    --dynamic-linker /lib/ld-linux-armhf.so.3 -rpath /opt/twice "${dtags%%:*}" --eh-frame-hdr -o prog
  expect_eq "${dtags%%:*}: link status" 0 "$link_status"
  expect_eq "${dtags%%:*}: link messages" "" "$link_err"
  capture dynamic llvm-readelf -d prog
  expect_contains "${dtags%%:*}: needed" "Shared library: [libc.so.6]" "$dynamic"
  expect_contains "${dtags%%:*}: run path" "(${dtags##*:})" "$dynamic"
  expect_contains "${dtags%%:*}: run path value" "[/opt/twice]" "$dynamic"
  expect_contains "${dtags%%:*}: debug slot" "(DEBUG)" "$dynamic"
done

capture headers llvm-readelf -l prog
expect_contains "interpreter" "[Requesting program interpreter: /lib/ld-linux-armhf.so.3]" "$headers"
for type in PHDR INTERP DYNAMIC GNU_EH_FRAME; do
  expect_contains "segment $type" "  $type " "$headers"
done
# PT_PHDR and PT_INTERP come before the loadable segments.
order=$(awk '$1 ~ /^(PHDR|INTERP|LOAD)$/ { printf "%s ", $1 }' <<< "$headers")
expect_eq "segment order" "PHDR INTERP LOAD LOAD " "$order"
capture interp llvm-readelf -p .interp prog
expect_contains ".interp contents" "/lib/ld-linux-armhf.so.3" "$interp"

run_capture run qemu-arm -L "$ARM_SYSROOT" ./prog
expect_eq "dynamic program exits through the loader" 42 "$run_status"

# A position-independent program: loaded like a shared object, marked PIE,
# and it runs.
run_capture link kestrin -pie prog.o "$L/libc.so.6" -rpath-link "$L" \
  --dynamic-linker /lib/ld-linux-armhf.so.3 -o pie
expect_eq "pie: link status" 0 "$link_status"
capture header llvm-readelf -h -d pie
expect_contains "pie: file type" "DYN (Shared object file)" "$header"
expect_contains "pie: flag" "PIE" "$(grep -F "(FLAGS_1)" <<< "$header")"
run_capture run qemu-arm -L "$ARM_SYSROOT" ./pie
expect_eq "pie runs" 42 "$run_status"

# Which of a program's own symbols are dynamic: none by default, all with
# --export-dynamic (the built-in script's symbols too), those a dynamic
# list names.
write_file helper.list <<'LIST'
{ helper; };
LIST
for case in ":" "--export-dynamic:_end _bss_end__ _edata _start helper __bss_end__ __bss_start __bss_start__ __end__" "--dynamic-list=helper.list:helper"; do
  options=${case%%:*}
  run_capture link kestrin prog.o "$L/libc.so.6" -rpath-link "$L" $options -o exported
  expect_eq "[$options]: link status" 0 "$link_status"
  capture dynsyms llvm-readelf --dyn-syms exported
  names=$(awk '$5 == "GLOBAL" && $7 != "UND" { printf "%s ", $8 }' <<< "$dynsyms")
  expect_eq "[$options]: exported" "${case#*:}" "${names% }"
done

# The header's table against the FDEs llvm-dwarfdump reads.
capture frames llvm-dwarfdump --eh-frame prog
capture sections llvm-readelf -S --wide prog
eh_frame_addr=$(awk '$2 == ".eh_frame" { print $4 }' <<< "$sections")
[ -n "$eh_frame_addr" ] || fail "no .eh_frame address"
expected=""
while read -r offset _ _ kind _ range; do
  [ "$kind" == FDE ] || continue
  pc=${range#pc=}
  pc=${pc%%...*}
  expected+="$((16#$pc)) $((16#$eh_frame_addr + 16#$offset))"$'\n'
done <<< "$frames"
expected=$(sort -n <<< "${expected%$'\n'}")
expect_eq "FDEs found" 3 "$(wc -l <<< "$expected")"

capture hexdump llvm-readelf -x .eh_frame_hdr prog
hdr_addr=$(( $(awk '/^0x/ { print $1; exit }' <<< "$hexdump") ))
bytes=$(awk '/^0x/ { for (i = 2; i <= 5; ++i) if ($i ~ /^[0-9a-f]+$/) printf "%s", $i }' <<< "$hexdump")
word() {  # little-endian word N of the header, signed
  local hex=${bytes:$(($1 * 8)):8}
  local v=$((16#${hex:6:2}${hex:4:2}${hex:2:2}${hex:0:2}))
  [ $v -ge $((1 << 31)) ] && v=$((v - (1 << 32)))
  echo $v
}
expect_eq "header encodings" "011b033b" "${bytes:0:8}"
expect_eq "frame table pointer" $((16#$eh_frame_addr)) $(( $(word 1) + hdr_addr + 4 ))
expect_eq "FDE count" 3 "$(word 2)"
table=""
for i in 0 1 2; do
  table+="$(( $(word $((3 + 2 * i))) + hdr_addr )) $(( $(word $((4 + 2 * i))) + hdr_addr ))"$'\n'
done
expect_eq "search table" "$expected" "${table%$'\n'}"

# The start-up and tear-down entries: -init/-fini functions when defined,
# the arrays with their sizes, and the -z flags.
write_file init.s <<'SRC'
  .text
  .globl _init
  .type _init,%function
_init:
  bx lr
  .globl fini_here
  .type fini_here,%function
fini_here:
  bx lr
  .section .init_array,"aw",%init_array
  .word 0
  .section .fini_array,"aw",%fini_array
  .word 0, 0
SRC
compile_arm init.o init.s
run_capture link kestrin -shared -fini fini_here -z now -z nodelete init.o -o libinit.so
expect_eq "init: link status" 0 "$link_status"
capture dynamic llvm-readelf -d -S -s libinit.so
address_of() { awk -v name="$1" '$NF == name && $4 == "FUNC" { print "0x" $2; exit }' <<< "$dynamic"; }
array_at() { awk -v name="$1" '{ sub(/^ *\[ *[0-9]+\] /, "") } $1 == name { print "0x" $3 }' <<< "$dynamic"; }
tag() { awk -v tag="($1)" '$2 == tag { print $3 }' <<< "$dynamic"; }
# same WHAT EXPECTED ACTUAL: both found, and equal as numbers.
same() {
  [ -n "$2" ] && [ -n "$3" ] || fail "$1: expected [$2], got [$3]"
  expect_eq "$1" "$(($2))" "$(($3))"
}
same "DT_INIT" "$(address_of _init)" "$(tag INIT)"
same "DT_FINI" "$(address_of fini_here)" "$(tag FINI)"
same "DT_INIT_ARRAY" "$(array_at .init_array)" "$(tag INIT_ARRAY)"
same "DT_INIT_ARRAYSZ" 4 "$(tag INIT_ARRAYSZ)"
same "DT_FINI_ARRAY" "$(array_at .fini_array)" "$(tag FINI_ARRAY)"
same "DT_FINI_ARRAYSZ" 8 "$(tag FINI_ARRAYSZ)"
expect_contains "DT_FLAGS" "BIND_NOW" "$(grep -F '(FLAGS)' <<< "$dynamic")"
expect_contains "DT_FLAGS_1" "NOW NODELETE" "$(grep -F '(FLAGS_1)' <<< "$dynamic")"

# Audit lists: a library's own (DT_AUDIT) joins, once, the dependency
# audit list (DT_DEPAUDIT) of what links against it, after -P's names.
run_capture link kestrin -shared -soname libaud.so --audit libA.so:libB.so twice.o -o libaud.so
expect_eq "audit library: link status" 0 "$link_status"
run_capture link kestrin prog.o libaud.so -P libC.so:libA.so -o audited
expect_eq "audited: link status" 0 "$link_status"
# dynstr_at FILE TAG: the string a .dynamic entry (by number) names.
dynstr_at() {
  local dynamic strings offset
  capture dynamic llvm-readelf -d "$1"
  capture strings llvm-readelf -p .dynstr "$1"
  offset=$(awk -v tag="$2" '$1 == tag { print $NF }' <<< "$dynamic")
  [ -n "$offset" ] || fail "$1 has no entry $2"
  awk -v at="$(printf '%x' $((offset)))" '{ sub(/^ *\[ */, ""); split($0, f, "] "); if (f[1] == at) print f[2] }' <<< "$strings"
}
expect_eq "DT_AUDIT" "libA.so:libB.so" "$(dynstr_at libaud.so 0x6ffffefc)"
expect_eq "DT_DEPAUDIT" "libC.so:libA.so:libB.so" "$(dynstr_at audited 0x6ffffefb)"

# The thread-local template: PT_TLS from .tdata through .tbss, with the
# larger alignment, in a static program as in any other.
write_file tls.s <<'SRC'
  .text
  .globl _start
_start:
  .word 0
  .section .tdata,"awT",%progbits
  .p2align 3
  .word 1, 2
  .section .tbss,"awT",%nobits
  .p2align 4
  .space 32
SRC
compile_arm tls.o tls.s
run_capture link kestrin tls.o -o tls
expect_eq "tls: link status" 0 "$link_status"
capture headers llvm-readelf -l -S --wide tls
# Address and size of a section, as numbers.
section_field() {
  local line
  line=$(grep -F " $1 " <<< "$headers") || fail "no section $1"
  line=${line#*]}
  read -r _ _ address _ size _ <<< "$line"
  [ "$2" == address ] && echo $((16#$address)) || echo $((16#$size))
}
tdata=$(section_field .tdata address)
tbss_end=$(( $(section_field .tbss address) + $(section_field .tbss size) ))
read -r _ _ vaddr _ filesz memsz _ <<< "$(grep -E '^ +TLS ' <<< "$headers")"
expect_eq "TLS address" "$tdata" "$((vaddr))"
expect_eq "TLS file size" "$(section_field .tdata size)" "$((filesz))"
expect_eq "TLS memory size" "$((tbss_end - tdata))" "$((memsz))"
expect_contains "TLS alignment" "0x10" "$(awk '$1 == "TLS" { print $NF }' <<< "$headers")"

# Without shared libraries a program stays static, --export-dynamic or not.
run_capture link kestrin --export-dynamic tls.o -o static
expect_eq "static: link status" 0 "$link_status"
capture headers llvm-readelf -l -S static
expect_not_contains "static: no interpreter" "INTERP" "$headers"
expect_not_contains "static: no dynamic section" "DYNAMIC" "$headers"
