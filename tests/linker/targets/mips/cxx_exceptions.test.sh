# C++ exceptions across objects on MIPS (o32 little- and big-endian, n64): a
# std::runtime_error built from std::string is thrown two frames deep in one
# object and caught in another, destructors run on the way out, results
# collect in a std::vector and print through iostream. Linked through
# clang++ --ld-path against the cross C++ runtimes, dynamic and static, and
# run under qemu: the output matches the ld.lld-linked program. A PIE, which
# the peer refuses (the FDEs' LSDA pointers are absolute words in read-only
# .eh_frame), must print the expected text: each of those words needs a
# dynamic relocation, or the personality routine reads the unmoved address.
source "$QUARN_E2E_LIB"

require_tools qemu-mipsel qemu-mips qemu-mips64el
source "$QUARN_SOURCE_DIR/tests/linker/targets/cxx-exceptions-program.sh"

check_flavour() {
  local triple=$1 qemu=$2
  local sysroot=/usr/$triple mode flags expected
  require_files "$sysroot/lib/libstdc++.so.6" /usr/lib/gcc-cross/$triple
  for flags in "" -fPIE; do
    clang++ --target=$triple -c -O1 $flags thrower.cc -o thrower-$triple$flags.o \
      || fail "compile thrower for $triple"
    clang++ --target=$triple -c -O1 $flags catcher.cc -o catcher-$triple$flags.o \
      || fail "compile catcher for $triple"
  done

  for mode in no-pie static pie; do
    local out=$triple-$mode objs=(thrower-$triple.o catcher-$triple.o)
    expected=$CXX_EXPECTED
    if [ $mode = pie ]; then
      objs=(thrower-$triple-fPIE.o catcher-$triple-fPIE.o)
    else
      clang++ --target=$triple -fuse-ld=lld -$mode "${objs[@]}" -o $out.lld \
        || fail "ld.lld link ($out)"
      capture expected $qemu -L "$sysroot" ./$out.lld
      expect_eq "$out: ld.lld-linked output" "$CXX_EXPECTED" "$expected"
    fi
    run_capture link clang++ --target=$triple --ld-path="$QUARN" -$mode "${objs[@]}" -o $out.quarn
    expect_eq "$out: link status ($link_err)" 0 "$link_status"
    run_capture run $qemu -L "$sysroot" ./$out.quarn
    expect_eq "$out: exit status ($run_err)" 0 "$run_status"
    expect_eq "$out: output" "$expected" "$run_out"
  done
}

check_flavour mipsel-linux-gnu qemu-mipsel
check_flavour mips-linux-gnu qemu-mips
check_flavour mips64el-linux-gnuabi64 qemu-mips64el

# The smallest case: one FDE whose LSDA pointer is an absolute word against
# a local read-only section, in a shared object. The word must get an
# R_MIPS_REL32 at its place in .eh_frame.
write_file lsda.s <<'ASM'
        .text
        .globl  f
        .type f,@function
f:
        .cfi_startproc
        .cfi_lsda 0, table
        jr $ra
        nop
        .cfi_endproc
        .section .rodata,"a"
table:  .word 1
ASM
compile_for mipsel-linux-gnu lsda.o lsda.s
run_capture link "$QUARN" -shared -o lsda.so lsda.o
expect_eq "lsda: link status ($link_err)" 0 "$link_status"
capture rels llvm-readelf -rW lsda.so
capture sections llvm-readelf -SW lsda.so
read -r eh_addr eh_size < <(sed -n \
  's/.* \.eh_frame  *PROGBITS  *\([0-9a-f]*\) [0-9a-f]* \([0-9a-f]*\) .*/\1 \2/p' <<< "$sections")
[ -n "$eh_addr" ] || fail "lsda: no .eh_frame"
inside=0
while read -r offset _ type _; do
  [ "$type" = R_MIPS_REL32 ] || continue
  if (( 16#$offset >= 16#$eh_addr && 16#$offset < 16#$eh_addr + 16#$eh_size )); then
    inside=$((inside + 1))
  fi
done <<< "$rels"
expect_eq "lsda: dynamic relocations in .eh_frame" 1 "$inside"
