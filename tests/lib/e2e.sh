# Helpers for end-to-end tests. A test script sources this file, builds its
# inputs from sources in the tree, runs our programs and checks the results.
# Every helper stops the test with a message on the first failure.
set -euo pipefail

: "${QUARN_BIN_DIR:?QUARN_BIN_DIR must name the bin directory of the build}"
: "${QUARN_SOURCE_DIR:?QUARN_SOURCE_DIR must name the source tree}"

QUARN="$QUARN_BIN_DIR/quarn"
ARM_TRIPLE=arm-linux-gnueabihf
ARM_SYSROOT=/usr/arm-linux-gnueabihf
ARM_GCC_DIR=$(ls -d /usr/lib/gcc-cross/arm-linux-gnueabihf/* 2>/dev/null | sort -V | tail -n 1)

# A fresh scratch directory per test, removed when the test passes.
E2E_WORK=$(mktemp -d "${TMPDIR:-/tmp}/quarn-e2e.XXXXXX")
trap 'status=$?; if [ $status -eq 0 ]; then rm -rf "$E2E_WORK"; else echo "scratch kept in $E2E_WORK" >&2; fi' EXIT
cd "$E2E_WORK"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# compile_arm OUT.o SRC [clang flags...]: C or assembly for 32-bit ARM hard-float.
compile_arm() {
  local out=$1 src=$2
  shift 2
  clang --target=$ARM_TRIPLE -mfloat-abi=hard -O1 -c "$src" -o "$out" "$@" \
    || fail "clang could not compile $src"
}

# compile_for TRIPLE OUT.o SRC [flags...]: the same for any other target.
compile_for() {
  local triple=$1 out=$2 src=$3
  shift 3
  clang --target="$triple" -c "$src" -o "$out" "$@" || fail "clang could not compile $src for $triple"
}

# write_file NAME: standard input into NAME.
write_file() {
  cat > "$1"
}

# run_capture VAR_PREFIX CMD...: runs CMD, keeps its status, stdout and stderr
# in ${VAR_PREFIX}_status, ${VAR_PREFIX}_out and ${VAR_PREFIX}_err.
run_capture() {
  local prefix=$1
  shift
  local out err status
  set +e
  "$@" > "$E2E_WORK/.out" 2> "$E2E_WORK/.err"
  status=$?
  set -e
  printf -v "${prefix}_status" '%s' "$status"
  printf -v "${prefix}_out" '%s' "$(cat "$E2E_WORK/.out")"
  printf -v "${prefix}_err" '%s' "$(cat "$E2E_WORK/.err")"
}

# run_arm EXE [args...]: runs an ARM executable under qemu with the cross libc.
run_arm() {
  qemu-arm -L "$ARM_SYSROOT" "$@"
}

expect_eq() {
  local what=$1 expected=$2 actual=$3
  [ "$expected" == "$actual" ] || fail "$what: expected [$expected], got [$actual]"
}

expect_contains() {
  local what=$1 needle=$2 haystack=$3
  case "$haystack" in
    *"$needle"*) ;;
    *) fail "$what: [$needle] not found in [$haystack]" ;;
  esac
}

expect_not_contains() {
  local what=$1 needle=$2 haystack=$3
  case "$haystack" in
    *"$needle"*) fail "$what: [$needle] unexpectedly found in [$haystack]" ;;
    *) ;;
  esac
}
