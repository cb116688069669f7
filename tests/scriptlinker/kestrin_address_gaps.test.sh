# kestrin given address gaps taken from its input (a script's ". = . + N",
# SUBALIGN, an input section's alignment): the gap is arithmetic, never a
# buffer or a loop of its size. A gap the output can hold links at once to
# a sparse file; one past the 32-bit address space is a clean error.
source "$QUARN_E2E_LIB"

PATH="$QUARN_BIN_DIR:$PATH"
# An allocation of the gap, or a walk over it byte by byte, runs out of
# these.
E2E_TIME_LIMIT=20
E2E_MEMORY_LIMIT_MB=2600

write_file prog.s <<'ASM'
        .text
        .globl _start
_start: bx lr
        .section .data.a,"aw"
        .word 1
        .section .data.b,"aw"
        .word 2
        .section .data.c,"aw"
        .word 3
ASM
compile_arm prog.o prog.s

# sparse_file FILE: FILE takes far less room on disk than its size.
expect_sparse() {
  local kb
  kb=$(du -k "$1" | cut -f1)
  [ "$kb" -lt 4096 ] || fail "$1 takes $kb KB on disk: the gap was written out"
}

# Gaps the output holds: 2 GiB of zeros inside .data, a 1 GiB alignment of
# the first input section.
write_file gap.t <<'EOF_T'
SECTIONS { .text 0x10000 : { *(.text) } .data : { *(.data.a) . = . + 0x7fffffff; *(.data.b .data.c) } }
EOF_T
write_file subalign.t <<'EOF_T'
SECTIONS { .text 0x10000 : SUBALIGN(0x40000000) { *(.text) } .data : { *(.data.*) } }
EOF_T
for t in gap subalign; do
  run_bounded link kestrin -o $t.out prog.o -T $t.t
  expect_eq "$t: links: $link_err" 0 "$link_status"
  expect_sparse $t.out
done
capture sections llvm-readelf -S -W gap.out
expect_contains "the gap is in .data" "8000000b" "$(grep ' .data ' <<< "$sections")"
# The two words after the gap, at .data's file offset plus 0x80000003.
offset=$(awk '$2 == ".data" { print $5 }' <<< "$(sed 's/\[ */[/' <<< "$sections")")
capture words python3 -c 'import sys; f = open(sys.argv[1], "rb"); f.seek(int(sys.argv[2], 16) + 0x80000003); print(f.read(8).hex())' gap.out "$offset"
expect_eq "the words after the gap" "0200000003000000" "$words"
capture sections llvm-readelf -S -W subalign.out
expect_contains "the input section aligned inside .text" "00010000 010000 3fff0004" "$(grep ' .text ' <<< "$sections")"

# Gaps past the 32-bit address space: each of the sections aligned to
# 2 GiB by the script or by the input itself.
write_file subalign-all.t <<'EOF_T'
SECTIONS { .text 0x10000 : { *(.text) } .data : SUBALIGN(0x80000000) { *(.data.*) } }
EOF_T
run_bounded link kestrin -o over.out prog.o -T subalign-all.t
expect_clean_failure "SUBALIGN past 4 GiB" link "section .data VMA wraps around address space" over.out
# The input's sections asking for 2 GiB alignment (as a corrupt object
# may: the assembler would write the padding out).
python3 - prog.o aligned.o <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
shoff, = struct.unpack_from("<I", data, 0x20)
entsize, count, names = struct.unpack_from("<HHH", data, 0x2e)
table = struct.unpack_from("<I", data, shoff + names * entsize + 16)[0]
for i in range(count):
    header = shoff + i * entsize
    name = struct.unpack_from("<I", data, header)[0] + table
    if data[name:data.index(0, name)].startswith(b".data."):
        struct.pack_into("<I", data, header + 32, 0x80000000)
open(sys.argv[2], "wb").write(data)
PY
run_bounded link kestrin -o over.out aligned.o
expect_clean_failure "input alignment past 4 GiB" link "VMA wraps around address space" over.out
