# i386 split-stack code calling code built without it: the stack-limit
# compare becomes stc and a no-op, the lea of a large frame asks for the
# extra room, and the calls of __morestack go to __morestack_non_split; a
# function that starts otherwise is reported, unless its object says it
# has no split-stack code.
source "$QUARN_E2E_LIB"

TRIPLE=i386-linux-gnu

write_file split.s <<'S'
  .text
  .globl _start
  .type _start, @function
_start:
  cmpl %gs:0x30, %esp
  jae 1f
  call __morestack
  ret
1:
  call plain
  ret
  .size _start, .-_start

  .globl big
  .type big, @function
big:
  leal -0x5000(%esp), %ecx
  cmpl %gs:0x30, %ecx
  jae 2f
  call __morestack
  ret
2:
  call plain
  ret
  .size big, .-big
  .section .note.GNU-split-stack,"",@progbits
S
write_file plain.s <<'S'
  .text
  .globl plain, __morestack, __morestack_non_split
  .type plain, @function
plain:
  ret
__morestack:
  ret
__morestack_non_split:
  ret
S
compile_for $TRIPLE split.o split.s
compile_for $TRIPLE plain.o plain.s
run_capture link "$QUARN" -m elf_i386 -o split split.o plain.o
expect_eq "split-stack link status" 0 "$link_status"
expect_eq "split-stack link messages" "" "$link_err"

dump=$(llvm-objdump -d split)
# stc, then the six-byte no-op in place of the rest of the compare.
expect_contains "compare made stc" "f9                           	stc" "$dump"
expect_contains "compare's rest filled" "8d b6 00 00 00 00" "$dump"
# -0x5000 less the default 0x4000 of extra room.
expect_contains "large frame asks for more" "8d 8c 24 00 70 ff ff" "$dump"
calls=$(grep -c 'calll.*<__morestack_non_split>' <<< "$dump")
expect_eq "both calls go to __morestack_non_split" 2 "$calls"
expect_not_contains "no call of __morestack is left" "<__morestack>" "$(grep calll <<< "$dump")"

# A function without the prologue is an error against its object...
write_file odd.s <<'S'
  .text
  .globl odd
  .type odd, @function
odd:
  nop
  call plain
  ret
  .size odd, .-odd
  .section .note.GNU-split-stack,"",@progbits
S
compile_for $TRIPLE odd.o odd.s
run_capture odd "$QUARN" -m elf_i386 -e odd -o odd odd.o plain.o
expect_eq "unmatched prologue status" 1 "$odd_status"
expect_contains "unmatched prologue" "odd.o: failed to match split-stack sequence" "$odd_err"

# ...unless the object declares functions without split stack.
printf '  .section .note.GNU-no-split-stack,"",@progbits\n' >> odd.s
compile_for $TRIPLE odd.o odd.s
run_capture odd "$QUARN" -m elf_i386 -e odd -o odd odd.o plain.o
expect_eq "declared no-split-stack status" 0 "$odd_status"
expect_eq "declared no-split-stack messages" "" "$odd_err"
