# Split-stack code calling a function built without split stacks: the
# linker widens the stack-limit check of the 64-bit prologue by
# --split-stack-adjust-size, and a prologue cut short by the end of its
# section is an ordinary error naming the object, with nothing read past
# the section.
source "$QUARN_E2E_LIB"

# split_object NAME BODY...: a split-stack object whose f holds BODY.
split_object() {
  local name=$1
  shift
  {
    cat <<'ASM'
        .abiversion 2
        .section .note.GNU-split-stack, "", @progbits
        .text
        .globl _start, g
_start:
        bl f
        li 0, 1
        sc
        .section .text.f, "ax", @progbits
        .globl f
        .type f, @function
f:
ASM
    printf '        %s\n' "$@"
    echo '        .size f, .-f'
  } > "$name.s"
  compile_for powerpc64le-linux-gnu "$name.o" "$name.s"
}

write_file g.s <<'ASM'
        .abiversion 2
        .text
        .globl g
        .type g, @function
g:      blr
        .size g, .-g
ASM
compile_for powerpc64le-linux-gnu g.o g.s

split_object full 'ld 0, -0x7040(13)' 'addi 12, 1, -64' 'nop' 'cmpld 7, 12, 0' 'bl g' 'nop' 'blr'
for adjust in "" 0x8000; do
  run_capture link "$QUARN" -static ${adjust:+--split-stack-adjust-size=$adjust} -o full full.o g.o
  expect_eq "adjusted prologue link $adjust ($link_err)" 0 "$link_status"
  capture dis llvm-objdump -d --no-show-raw-insn --disassemble-symbols=f full
  case $adjust in
    "") expect_contains "limit widened by 0x4000" "addi 12, 1, -16448" "$dis" ;;
    # -0x8040 needs the high half: addis and addi.
    *) expect_contains "limit widened by 0x8000: high half" "addis 12, 1, -1" "$dis"
       expect_contains "limit widened by 0x8000: low half" "addi 12, 12, 32704" "$dis" ;;
  esac
done

# The prologue ends with the section: the call is a relocation on its
# last word.
split_object cut 'ld 0, -0x7040(13)' 'addi 12, 1, -64' '.Lcall: nop' '.reloc .Lcall, R_PPC64_REL24, g'
run_bounded link "$QUARN" -static -o cut cut.o g.o
expect_clean_failure "prologue cut by the section end" link \
  "cut.o: failed to match split-stack sequence at section" cut
