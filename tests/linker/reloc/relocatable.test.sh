# Relocatable links and emitted relocations end to end: objects joined with
# -r keep their relocations, moved to the output sections' offsets and
# symbols with the addends grown by the sections' new places, and link into
# a program that runs; a final link with --emit-relocs keeps the relocation
# sections with the fields' final addresses.
source "$QUARN_E2E_LIB"

ARMV7=(-march=armv7-a)

# ---------------------------------------------------------------------------
# A program split over ARM and Thumb objects, joined with -r first.

write_file start.s <<'SRC'
        .syntax unified
        .arm
        .text
        .global _start
        .type   _start, %function
_start:
        bl      main
        mov     r7, #1
        svc     #0
        .global sys_write
        .type   sys_write, %function
sys_write:
        push    {r7, lr}
        mov     r7, #4
        svc     #0
        pop     {r7, pc}
SRC

# ARM code: static data and string literals reached through section symbols.
write_file arm_part.c <<'SRC'
int sys_write(int fd, const void *buf, unsigned len);
int thumb_twice(int x);
static volatile int counter = 5;
static const char *volatile words[] = { "alpha\n", "beta\n" };
__attribute__((noinline)) static int bump(int x) { return x + counter; }
int run_arm(void)
{
  sys_write(1, words[0], 6);
  sys_write(1, words[1], 5);
  return thumb_twice(bump(2));
}
SRC

# Thumb code: its .data and .rodata land behind the ARM object's in the
# joined object, so every section-symbol addend must grow.
write_file thumb_part.c <<'SRC'
int sys_write(int fd, const void *buf, unsigned len);
static volatile int factor = 3;
static const char *volatile gamma_word[] = { "gamma\n" };
__attribute__((noinline)) static int times(int x) { return x * factor; }
int thumb_twice(int x)
{
  sys_write(1, gamma_word[0], 6);
  return times(x) - x;
}
SRC

write_file main.c <<'SRC'
int run_arm(void);
int main(void) { return run_arm(); }   /* (2 + 5) * 3 - 7 = 14 */
SRC

compile_arm start.o start.s
compile_arm arm_part.o arm_part.c -marm "${ARMV7[@]}"
compile_arm thumb_part.o thumb_part.c -mthumb "${ARMV7[@]}"
compile_arm main.o main.c

run_capture r "$QUARN" -r arm_part.o thumb_part.o -o parts.o
expect_eq "-r status ($r_err)" 0 "$r_status"
expect_contains "-r makes a relocatable object" "REL (Relocatable file)" \
  "$(llvm-readelf -h parts.o)"
capture relocs llvm-readelf -r parts.o
expect_contains "-r keeps .rel.text" ".rel.text" "$relocs"
expect_contains "-r keeps the call between the objects" "thumb_twice" "$relocs"
expect_not_contains "no relocation lost its symbol" "<null>" "$relocs"

run_capture link "$QUARN" -static -o prog start.o main.o parts.o
expect_eq "link of the -r output ($link_err)" 0 "$link_status"
run_capture run run_arm ./prog
expect_eq "exit status of the program" 14 "$run_status"
expect_eq "output of the program" "$(printf 'alpha\nbeta\ngamma')" "$run_out"

# ---------------------------------------------------------------------------
# Field adjustments, checked byte for byte. lead.o puts 0x100 bytes in front
# of tail.o's .text and .text.helper and 0x10 in front of its .data.

write_file lead.s <<'SRC'
        .syntax unified
        .arm
        .text
        .global lead
        .type   lead, %function
lead:
        bx      lr
        .space  0xfc
        .section .text.helper,"ax",%progbits
        .space  0x100
        .data
        .word   0, 0, 0, 0
SRC

write_file tail.s <<'SRC'
        .syntax unified
        .arm
        .text
        .global second
        .type   second, %function
second:
        bl      .text.helper                 @ R_ARM_CALL, addend -8
        movw    r0, #:lower16:(.data + 4)    @ R_ARM_MOVW_ABS_NC, addend 4
        movw    r1, #:lower16:gvar
        movt    r1, #:upper16:gvar
        bx      lr
        .thumb
        .global tsecond
        .type   tsecond, %function
        .thumb_func
tsecond:
        movw    r2, #:lower16:(.data + 4)    @ R_ARM_THM_MOVW_ABS_NC, addend 4
        bx      lr
        .section .text.helper,"ax",%progbits
        .arm
        bx      lr
        .data
        .word   0
        .word   1
        .byte   0
        .word   .data + 4                    @ R_ARM_ABS32 at an odd offset
        .global gvar
gvar:
        .word   2
SRC

compile_arm lead.o lead.s "${ARMV7[@]}"
compile_arm tail.o tail.s "${ARMV7[@]}"
run_capture r2 "$QUARN" -r lead.o tail.o -o joined.o
expect_eq "-r of the assembly objects ($r2_err)" 0 "$r2_status"

# Offset, type and symbol of each output relocation.
rel_lines=$(llvm-readelf -r joined.o | awk '/R_ARM_/ { print $1, $3, $NF }')
expected_rels="00000100 R_ARM_CALL .text.helper
00000104 R_ARM_MOVW_ABS_NC .data
00000108 R_ARM_MOVW_ABS_NC gvar
0000010c R_ARM_MOVT_ABS gvar
00000114 R_ARM_THM_MOVW_ABS_NC .data
00000019 R_ARM_ABS32 .data"
expect_eq "output relocations" "$expected_rels" "$rel_lines"

# hex_line FILE SECTION OFFSET: the hex words of one line of the section's
# dump (16 bytes from OFFSET, fewer at the end).
hex_line() {
  llvm-objdump -s -j "$2" "$1" | cut -c2-41 | awk -v off="$3" '$1 == off {
    line = $2; for (i = 3; i <= NF; i++) line = line " " $i; print line }'
}

# tail.o's code and data in the joined sections. BL: (0x100 - 8) >> 2 =
# 0x3e; MOVW and Thumb MOVW: 0x10 + 4; the global ones stay untouched.
expect_eq "ARM code fields" "3e0000eb 140000e3 001000e3 001040e3" \
  "$(hex_line joined.o .text 0100)"
expect_eq "Thumb code fields" "1eff2fe1 40f21402 7047" "$(hex_line joined.o .text 0110)"
data=$(hex_line joined.o .data 0010)
expect_eq "data word at an odd offset" "00000000 01000000 00140000 00020000" "$data"

# A MOVT against a section symbol cannot take the section's offset: an error,
# while the record is still written.
write_file movt.s <<'SRC'
        .syntax unified
        .arm
        .text
        movt    r0, #:upper16:(.data + 4)
        .data
        .word   0, 1
SRC
compile_arm movt.o movt.s "${ARMV7[@]}"
run_capture r3 "$QUARN" -r lead.o movt.o -o bad.o
expect_eq "-r with a MOVT against a section fails" 1 "$r3_status"
expect_contains "MOVT message" "cannot handle R_ARM_MOVT_ABS in a relocatable link" "$r3_err"

# ---------------------------------------------------------------------------
# COMDAT groups: the group survives -r once, with its members and their
# relocations; the losing copy and its relocations are dropped.

write_file group1.s <<'SRC'
        .syntax unified
        .arm
        .section .text.shared,"axG",%progbits,shared,comdat
        .global shared
        .type   shared, %function
shared:
        ldr     r0, 1f
        bx      lr
1:      .word   .data + 0
        .data
        .word   41
SRC
cp group1.s group2.s
compile_arm group1.o group1.s
compile_arm group2.o group2.s
run_capture r4 "$QUARN" -r group1.o group2.o -o grouped.o
expect_eq "-r of two copies of a group ($r4_err)" 0 "$r4_status"
groups=$(llvm-readelf -g grouped.o)
expect_contains "the group is carried over" "COMDAT group section [" "$groups"
expect_contains "the group keeps its signature" "[shared]" "$groups"
expect_eq "one group section" 1 "$(echo "$groups" | grep -c 'COMDAT group section \[')"
expect_eq "one relocation for the kept copy" 1 \
  "$(llvm-readelf -r grouped.o | grep -c R_ARM_ABS32)"

# ---------------------------------------------------------------------------
# --emit-relocs: the final program runs and keeps its relocation sections
# with the relocated fields' addresses.

run_capture e "$QUARN" -static --emit-relocs -o eprog start.o main.o arm_part.o thumb_part.o
expect_eq "--emit-relocs link ($e_err)" 0 "$e_status"
run_capture erun run_arm ./eprog
expect_eq "exit status with --emit-relocs" 14 "$erun_status"
capture emitted llvm-readelf -r eprog
expect_contains "--emit-relocs keeps .rel.text" ".rel.text" "$emitted"
# The call in _start sits at _start's address.
start_addr=$(llvm-readelf -s eprog | awk '$NF == "_start" { print $2 }')
call_line=$(echo "$emitted" | awk '$3 == "R_ARM_CALL" && $NF == "main" { print $1 }')
[ -n "$start_addr" ] || fail "no _start in eprog"
expect_eq "the call to main is at _start" "$start_addr" "$call_line"

# --emit-relocs with unwind-table entries merged into their neighbours: the
# relocations of the dropped entries become no-ops, every other one keeps
# its place, and the program runs.
write_file leaves.c <<'SRC'
int one(int x) { return x + 1; }
int two(int x) { return x + 2; }
int three(int x) { return x + 3; }
int main(int argc, char** argv) { (void)argv; return one(argc) + two(argc) + three(argc) + 33; }
SRC
compile_arm leaves.o leaves.c "${ARMV7[@]}" -funwind-tables
input_prel31=$(llvm-readelf -r leaves.o | awk '/\.rel\.ARM\.exidx/ { f = 1 } f && $3 == "R_ARM_PREL31"' | wc -l)
[ "$input_prel31" -ge 3 ] || fail "leaves.o has $input_prel31 unwind-table relocations"
run_capture leaves clang --target=$ARM_TRIPLE "${ARMV7[@]}" -mfloat-abi=hard --ld-path="$QUARN" \
  leaves.o -o leaves -Wl,--emit-relocs
expect_eq "--emit-relocs with merged unwind entries ($leaves_err)" 0 "$leaves_status"
run_capture lrun run_arm ./leaves
expect_eq "exit status with merged unwind entries" 42 "$lrun_status"
# Each kept relocation of .ARM.exidx lies on its own table entry, whose
# first word reaches a function; the others do nothing.
exidx_line=$(llvm-readelf -S -W leaves | sed -n 's/^ *\[ *[0-9]*\] //p' | awk '$1 == ".ARM.exidx"')
read -r _ _ exidx_addr _ exidx_size _ <<< "$exidx_line"
table=$(llvm-objdump -s -j .ARM.exidx leaves | awk '/^ [0-9a-f]+ / { print $2 $3 $4 $5 }' | tr -d '\n')
# Function addresses without the Thumb bit.
functions=$(llvm-readelf -s leaves | awk '$4 == "FUNC" { print $2 }' \
              | while read -r a; do printf '%08x\n' $((16#$a & ~1)); done | sort -u)
places=
while read -r offset _ type _; do
  [ "$type" = R_ARM_PREL31 ] || continue
  at=$((16#$offset - 16#$exidx_addr))
  (( at >= 0 && at < 16#$exidx_size )) || fail "unwind-table relocation at 0x$offset outside .ARM.exidx"
  case " $places " in *" $offset "*) fail "two unwind-table relocations at 0x$offset" ;; esac
  places+=" $offset"
  w=${table:$((at * 2)):8}
  word=$((16#${w:6:2}${w:4:2}${w:2:2}${w:0:2} & 0x7fffffff))
  (( word & 0x40000000 )) && word=$((word - 0x80000000))
  target=$(printf '%08x' $((16#$offset + word)))
  grep -qx "$target" <<< "$functions" || fail "unwind entry at 0x$offset reaches 0x$target, no function"
done < <(llvm-readelf -r leaves | awk '/Relocation section .\.rel\.ARM\.exidx/ { f = 1; next }
                                      /Relocation section/ { f = 0 } f && $1 ~ /^[0-9a-f]+$/')
[ -n "$places" ] || fail "no unwind-table relocations kept"
