# The exception index of a freestanding static program whose text sections
# are laid out in another order than their tables come in (the text
# prefixes .text.unlikely and .text.hot move ahead): the output table
# follows the text order, a table repeating its neighbour's entry leaves,
# a repeated entry inside one table goes (the table's other entry is still
# relocated), and code without unwind data after covered text gets one
# cannot-unwind entry. Checked word by word against the symbol addresses,
# and run under qemu-arm.
source "$QUARN_E2E_LIB"

write_file order.s <<'ASM'
        .syntax unified
        .arm
        @ Inline entries name their personality routine; nothing runs it.
        .weak __aeabi_unwind_cpp_pr0
        .macro func name, sect
        .section \sect,"ax",%progbits
        .balign 4
        .global \name
        .type \name, %function
\name:
        .endm
        .macro saves_r4 name
        .fnstart
        .save {r4, lr}
        push {r4, lr}
        pop {r4, pc}
        .fnend
        .size \name, .-\name
        .endm
        .macro saves_r4_r5 name
        .fnstart
        .save {r4, r5, lr}
        push {r4, r5, lr}
        pop {r4, r5, pc}
        .fnend
        .size \name, .-\name
        .endm

        func _start, .text
        .fnstart
        .cantunwind
        bl fa
        bl fu
        bl fu2
        bl fn
        bl fh
        bl fh2
        mov r0, #42
        mov r7, #1
        svc #0
        .fnend
        .size _start, .-_start

        func fa, .text.plain_a
        saves_r4 fa

        @ Two functions with one unwind word in one section.
        func fu, .text.unlikely.u
        saves_r4_r5 fu
        .global fu2
        .type fu2, %function
fu2:
        saves_r4_r5 fu2

        func fn, .text.nounwind
        bx lr
        .size fn, .-fn

        func fh, .text.hot.h
        saves_r4 fh

        func fh2, .text.hot.h2
        saves_r4 fh2
ASM
compile_arm order.o order.s

run_capture link "$QUARN" -static order.o -o prog
expect_eq "link status" 0 "$link_status"
expect_eq "link messages" "" "$link_err"

run_capture run run_arm ./prog
expect_eq "exit status" 42 "$run_status"

symbols=$(llvm-readelf -s prog)
addr_of() {
  local a
  a=$(awk -v n="$1" '$8 == n { print $2 }' <<<"$symbols" | sed -n 1p)
  [ -n "$a" ] || fail "no symbol $1"
  echo $((0x$a))
}
fu=$(addr_of fu); fh=$(addr_of fh); start=$(addr_of _start); fa=$(addr_of fa)
fn=$(addr_of fn)
[ "$fu" -lt "$fa" ] && [ "$fh" -lt "$start" ] \
  || fail "text was not reordered; the test needs .text.unlikely and .text.hot first"

sections=$(llvm-readelf -S prog | sed -n 's/^ *\[ *\([0-9][0-9]*\)\] */\1 /p')
exidx_addr=$((0x$(awk '$2 == ".ARM.exidx" { print $4 }' <<<"$sections")))

# (function start, second word) per entry, in output order: fu (fu2's
# entry repeats it and went), fh (fh2's table repeats it and left), the
# cannot-unwind _start, fa (kept: a cannot-unwind entry came between), and
# the synthetic cannot-unwind entry at the end of fa's code, where fn
# begins.
expected=""
i=0
for pair in "$fu 80a9b0b0" "$fh 80a8b0b0" "$start 00000001" "$fa 80a8b0b0" "$fn 00000001"; do
  set -- $pair
  place=$((exidx_addr + 8 * i))
  word0=$(printf '%08x' $((($1 - place) & 0x7fffffff)))
  le() { echo "${1:6:2}${1:4:2}${1:2:2}${1:0:2}"; }
  expected+="$(le "$word0") $(le "$2") "
  i=$((i + 1))
done
dump=$(llvm-objdump -s -j .ARM.exidx prog | sed -n 's/^ [0-9a-f]* \(\([0-9a-f]\{8\} \)\{1,4\}\).*/\1/p' | tr -d '\n')
expect_eq "table words" "$expected" "$dump"

readelf_unwind=$(llvm-readelf --unwind prog)
expect_eq "entries" 5 "$(grep -c 'FunctionAddress' <<<"$readelf_unwind")"

# Without merging the repeated entries stay: fu2's and fh2's entries come
# back, the table has seven entries.
run_capture link "$QUARN" -static --no-merge-exidx-entries order.o -o prog2
expect_eq "link status without merging" 0 "$link_status"
expect_eq "entries without merging" 7 \
  "$(llvm-readelf --unwind prog2 | grep -c 'FunctionAddress')"
run_capture run run_arm ./prog2
expect_eq "exit status without merging" 42 "$run_status"

# With --emit-relocs the relocations of dropped entries leave with them (a
# whole table, an entry inside a table, and the personality reference of an
# inline entry), and the others name the new places: each PREL31 place
# decodes to the function of its entry (listed in address order).
decoded_relocs() {
  local prog=$1 base words relocs
  base=$((0x$(llvm-readelf -S "$prog" | sed -n 's/^ *\[ *[0-9]*\] *//p' \
    | awk '$1 == ".ARM.exidx" { print $3 }')))
  words=$(llvm-objdump -s -j .ARM.exidx "$prog" \
    | sed -n 's/^ \([0-9a-f]*\) \(\([0-9a-f]\{8\} \)\{1,4\}\).*/\1 \2/p')
  declare -A word=()
  local line addr w
  while read -r line; do
    set -- $line
    addr=$((0x$1))
    shift
    for w in "$@"; do
      word[$addr]=$((0x${w:6:2}${w:4:2}${w:2:2}${w:0:2}))
      addr=$((addr + 4))
    done
  done <<<"$words"
  relocs=$(llvm-readelf -r "$prog" | sed -n "/'.rel.ARM.exidx'/,/^$/p" \
    | awk 'NR > 2 && NF >= 3 { print $1, $3 }')
  local off type out="" prel=" " none_at=""
  while read -r off type; do
    [ -n "$off" ] || continue
    off=$((0x$off))
    [ $(( (off - base) % 8 )) -eq 0 ] && [ "$off" -ge "$base" ] \
      || fail "$prog: relocation at $off off the entries"
    [ -n "${word[$off]:-}" ] || fail "$prog: relocation at $off outside .ARM.exidx"
    case "$type" in
      R_ARM_PREL31)
        local v=${word[$off]}
        [ $((v & 0x40000000)) -ne 0 ] && v=$((v | ~0x7fffffff)) || v=$((v & 0x7fffffff))
        out+="$(( (off + v) & 0xffffffff )) "
        prel+="$off "
        ;;
      R_ARM_NONE) none_at+=" $off" ;;
      *) fail "$prog: unexpected relocation $type" ;;
    esac
  done <<<"$relocs"
  for off in ${none_at:-}; do
    case "$prel" in
      *" $off "*) ;;
      *) fail "$prog: personality reference at $off without its entry" ;;
    esac
  done
  tr ' ' '\n' <<<"$out" | sed '/^$/d' | sort -n | tr '\n' ' '
}
fu2=$(addr_of fu2); fh2=$(addr_of fh2)
for mode in merged unmerged; do
  if [ $mode = merged ]; then
    flags=()
    expected="$fu $fh $start $fa"
  else
    flags=(--no-merge-exidx-entries)
    expected="$fu $fu2 $fh $fh2 $start $fa"
  fi
  expected=$(tr ' ' '\n' <<<"$expected" | sort -n | tr '\n' ' ')
  run_capture link "$QUARN" -static --emit-relocs "${flags[@]}" order.o -o prog_r_$mode
  expect_eq "link status with emitted relocations ($mode)" 0 "$link_status"
  expect_eq "link messages with emitted relocations ($mode)" "" "$link_err"
  run_capture run run_arm ./prog_r_$mode
  expect_eq "exit status with emitted relocations ($mode)" 42 "$run_status"
  expect_eq "relocated entries ($mode)" "$expected" "$(decoded_relocs prog_r_$mode)"
done

# Under a SECTIONS clause the script places the rebuilt table again on the
# relaxation passes after the rebuild: the cannot-unwind entries the linker
# made stay behind the tables they follow (at fn, and at the end of the
# text), so the table is still in address order.
write_file order.lds <<'LD'
SECTIONS
{
  . = 0x10000 + SIZEOF_HEADERS;
  .text : { *(.text .text.*) }
  .ARM.exidx : { *(.ARM.exidx .ARM.exidx.*) }
}
LD
run_capture link "$QUARN" -static -T order.lds order.o -o prog_script
expect_eq "link status with a script" 0 "$link_status"
run_capture run run_arm ./prog_script
expect_eq "exit status with a script" 42 "$run_status"
symbols=$(llvm-readelf -s prog_script)
hex_of() { printf '%08x' "$(addr_of "$1")"; }
expected="$(hex_of _start) 00000001
$(hex_of fa) 80a8b0b0
$(hex_of fu) 80a9b0b0
$(hex_of fn) 00000001
$(hex_of fh) 80a8b0b0
$(printf '%08x' $(($(addr_of fh2) + 8))) 00000001"
expect_eq "table with a script" "$expected" "$(exidx_entries prog_script)"
