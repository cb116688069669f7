# C++ exceptions across objects on 64-bit PowerPC: a std::runtime_error
# built from std::string is thrown two frames deep in one object and caught
# in another, destructors run on the way out, results collect in a
# std::vector and print through iostream. Linked through clang++ --ld-path
# against the cross C++ runtimes and run under qemu. ppc64le (ELFv2) as a
# PIE, a position-dependent executable and a static program must print what
# the ld.lld-linked program prints; big-endian ELFv1, which the peer does not
# link, must print the expected text. 32-bit secure-PLT code built without
# PIC takes the personality routine's address in .eh_frame, whose offsets
# move, so its address stub must exist all the same.
source "$QUARN_E2E_LIB"

require_tools qemu-ppc64le qemu-ppc64 qemu-ppc
source "$QUARN_SOURCE_DIR/tests/linker/targets/cxx-exceptions-program.sh"

# check_flavour TRIPLE QEMU PEER MODES [clang flags...]: PEER is "lld" when
# the ld.lld-linked program is the reference.
check_flavour() {
  local triple=$1 qemu=$2 peer=$3 modes=$4
  shift 4
  local sysroot=/usr/$triple mode expected
  require_files "$sysroot/lib/libstdc++.so.6" /usr/lib/gcc-cross/$triple
  clang++ --target=$triple -c -O1 -fPIE "$@" thrower.cc -o thrower-$triple.o \
    || fail "compile thrower for $triple"
  clang++ --target=$triple -c -O1 -fPIE "$@" catcher.cc -o catcher-$triple.o \
    || fail "compile catcher for $triple"
  for mode in $modes; do
    local out=$triple-$mode objs=(thrower-$triple.o catcher-$triple.o)
    expected=$CXX_EXPECTED
    if [ "$peer" = lld ]; then
      clang++ --target=$triple -fuse-ld=lld "$@" -$mode "${objs[@]}" -o $out.lld \
        || fail "ld.lld link ($out)"
      capture expected $qemu -L "$sysroot" ./$out.lld
      expect_eq "$out: ld.lld-linked output" "$CXX_EXPECTED" "$expected"
    fi
    run_capture link clang++ --target=$triple --ld-path="$QUARN" "$@" -$mode \
      "${objs[@]}" -o $out.quarn
    expect_eq "$out: link status ($link_err)" 0 "$link_status"
    run_capture run $qemu -L "$sysroot" ./$out.quarn
    expect_eq "$out: exit status ($run_err)" 0 "$run_status"
    expect_eq "$out: output" "$expected" "$run_out"
  done
}

check_flavour powerpc64le-linux-gnu qemu-ppc64le lld "pie no-pie static"
check_flavour powerpc64-linux-gnu qemu-ppc64 none "pie no-pie static" -mabi=elfv1
check_flavour powerpc-linux-gnu qemu-ppc none "no-pie" -msecure-plt -fno-pic \
  -B/usr/powerpc-linux-gnu/lib
