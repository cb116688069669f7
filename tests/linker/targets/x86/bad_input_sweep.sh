# Shared driver of the x86 malformed-input tests: objects no compiler makes,
# with one relocation type against every kind of symbol (local, section
# symbols with zero and non-zero values, global, undefined, TLS, functions,
# indirect functions, absolute, common, protected, the section symbol of
# TLS data), in code that looks like the instruction sequences the rewrites
# test for, in data and in a debug section, and at places where the field
# runs past the end of its section.
# Each link, as an executable, a PIE, a shared object, with -r and with
# --emit-relocs, must end with success or with ordinary errors: never an
# internal error or a crash.
#
# The sourcing test sets:
#   SWEEP_HEADER     the writer's first directive ("elf 32 little 3")
#   SWEEP_EMULATION  the -m argument
#   SWEEP_REL        "rel" or "rela" (rela gets a zero addend)
#   SWEEP_BLOCK      16 bytes of code per symbol kind, in hex
#   SWEEP_FIELD      where the field lies in the block
#   SWEEP_SLOT       bytes per symbol kind in the debug section
# and then runs sweep_bad_input TYPE...; each object is left as tTYPE.o.

WRITER="$QUARN_BIN_DIR/elf-object-writer"
kinds=(loc sec0 sec4 glob und weak tl tg fn ifn lifn abs com prot labs tsec)

# sweep_describe TYPE FILE: the object with TYPE against every symbol kind.
sweep_describe() {
  local type=$1 i k addend=
  [ "$SWEEP_REL" = rela ] && addend=" 0"
  {
    echo "$SWEEP_HEADER"
    echo "section .text progbits ax 16"
    for k in "${kinds[@]}"; do echo "data .text $SWEEP_BLOCK"; done
    echo "section .data progbits aw 8"
    echo "zero .data $((8 * ${#kinds[@]}))"
    echo "section .tdata progbits awT 4"
    echo "zero .tdata 16"
    echo "section .debug_info progbits - 1"
    echo "zero .debug_info $((SWEEP_SLOT * ${#kinds[@]}))"
    echo "symbol _start global func .text 0"
    echo "symbol loc local object .data 0 4"
    echo "symbol sec0 local section .data 0"
    echo "symbol sec4 local section .data 4"
    echo "symbol glob global object .data 8 4"
    echo "symbol und global notype undef 0"
    echo "symbol weak weak notype undef 0"
    echo "symbol tl local tls .tdata 0 4"
    echo "symbol tg global tls .tdata 4 4"
    echo "symbol fn global func .text 16 16 hidden"
    echo "symbol ifn global ifunc .text 32 16"
    echo "symbol lifn local ifunc .text 48 16"
    echo "symbol abs global object abs 0x1234"
    echo "symbol com global object common 4 4"
    echo "symbol prot global object .data 12 4 protected"
    echo "symbol labs local object abs 0x10"
    echo "symbol tsec local section .tdata 0"
    i=0
    for k in "${kinds[@]}"; do
      echo "$SWEEP_REL .text $((16 * i + SWEEP_FIELD)) $k $type$addend"
      echo "$SWEEP_REL .data $((8 * i)) $k $type$addend"
      echo "$SWEEP_REL .debug_info $((SWEEP_SLOT * i)) $k $type$addend"
      i=$((i + 1))
    done
    # Fields at the very start and running past the end of their sections.
    echo "$SWEEP_REL .text 0 glob $type$addend"
    echo "$SWEEP_REL .text $((16 * ${#kinds[@]} - 2)) loc $type$addend"
    echo "$SWEEP_REL .data $((8 * ${#kinds[@]} - 1)) tg $type$addend"
  } > "$2"
}

# sweep_bad_input TYPE...: every TYPE in every kind of output; all faults
# found are listed before the test fails.
sweep_bad_input() {
  local type flags what faults=
  for type in "$@"; do
    sweep_describe "$type" "t$type.txt"
    "$WRITER" "t$type.txt" "t$type.o" || fail "cannot write t$type.o"
    for flags in "" -pie -shared -r "--emit-relocs -shared"; do
      run_bounded link "$QUARN" -m "$SWEEP_EMULATION" $flags -o "out$type" "t$type.o"
      what="type $type ${flags:-(executable)}"
      case $link_status in
        0 | 1) ;;
        *) faults+="$what: status $link_status: $link_err"$'\n' ;;
      esac
      case $link_err in
        *"internal error"*) faults+="$what: $link_err"$'\n' ;;
      esac
    done
  done
  [ -z "$faults" ] || fail "$faults"
}
