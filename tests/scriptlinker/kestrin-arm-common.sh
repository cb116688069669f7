# The comparison of kestrin's ARM programs with quarn's, for the kestrin ARM
# tests; sourced after tests/lib/e2e.sh. A test skips where its programs
# cannot be built or run.
require_tools qemu-arm
require_files "$ARM_SYSROOT/lib/libc.a" "$ARM_SYSROOT/lib/libc.so.6" "$ARM_GCC_DIR"

PATH="$QUARN_BIN_DIR:$PATH"
KESTRIN="$QUARN_BIN_DIR/kestrin"

# link_both NAME DRIVER FLAGS...: NAME.k linked by kestrin and NAME.q by
# quarn, through the compiler driver DRIVER.
link_both() {
  local name=$1 driver=$2
  shift 2
  run_capture lk "$driver" --target=$ARM_TRIPLE -mfloat-abi=hard --ld-path="$KESTRIN" "$@" \
    -o "$name.k"
  expect_eq "$name: kestrin links" "0 " "$lk_status $lk_err"
  run_capture lq "$driver" --target=$ARM_TRIPLE -mfloat-abi=hard --ld-path="$QUARN" "$@" \
    -o "$name.q"
  expect_eq "$name: quarn links" "0" "$lq_status"
}

# same_behaviour NAME EXPECTED_OUTPUT EXPECTED_STATUS: both programs print
# EXPECTED_OUTPUT and end with EXPECTED_STATUS.
same_behaviour() {
  local name=$1 output=$2 status=$3 linker
  for linker in k q; do
    run_capture run run_arm "./$name.$linker"
    expect_eq "$name.$linker output" "$output" "$run_out"
    expect_eq "$name.$linker status" "$status" "$run_status"
  done
}
