# Helpers for end-to-end tests. A test script sources this file, builds its
# inputs from sources in the tree, runs our programs and checks the results.
# Every helper stops the test with a message on the first failure.
set -euo pipefail
# A failing step inside $(...) ends that substitution too, as it would the
# script.
shopt -s inherit_errexit

: "${QUARN_BIN_DIR:?QUARN_BIN_DIR must name the bin directory of the build}"
: "${QUARN_SOURCE_DIR:?QUARN_SOURCE_DIR must name the source tree}"

QUARN="$QUARN_BIN_DIR/quarn"
ARM_TRIPLE=arm-linux-gnueabihf
ARM_SYSROOT=/usr/arm-linux-gnueabihf
ARM_GCC_DIR=$(ls -d /usr/lib/gcc-cross/arm-linux-gnueabihf/* 2>/dev/null | sort -V | tail -n 1)

# The configured interpreter, called directly: a version manager's shim in
# front of it starts dozens of processes per call. The helpers use the
# standard library only, so site start-up (packages imported through .pth
# files) is skipped as well.
if [ -n "${QUARN_PYTHON:-}" ] && [ -x "$QUARN_PYTHON" ]; then
  python3() { "$QUARN_PYTHON" -S "$@"; }
  export -f python3
fi

# A fresh scratch directory per test, removed when the test passes.
E2E_WORK=$(mktemp -d "${TMPDIR:-/tmp}/quarn-e2e.XXXXXX")

# In a sanitizer build, every report of an instrumented program lands in a
# file here, whoever ran the program (a test, the compiler driver, a sample
# script) and whether or not its standard error was looked at. Any such file
# fails the test.
E2E_SANITIZER_DIR=$E2E_WORK/.sanitizer
mkdir "$E2E_SANITIZER_DIR"
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}log_path=$E2E_SANITIZER_DIR/report"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}log_path=$E2E_SANITIZER_DIR/report:print_stacktrace=1"
export TSAN_OPTIONS="${TSAN_OPTIONS:+$TSAN_OPTIONS:}log_path=$E2E_SANITIZER_DIR/report"

# sanitizer_reports: the sanitizer reports written so far, empty when none.
sanitizer_reports() {
  local report
  for report in "$E2E_SANITIZER_DIR"/report*; do
    [ -e "$report" ] && cat "$report"
  done
  return 0
}

# have_sanitizer_reports: whether any report was written; asked after every
# captured command, so it starts no process.
have_sanitizer_reports() {
  local report
  for report in "$E2E_SANITIZER_DIR"/report*; do
    [ -e "$report" ] && return 0
  done
  return 1
}

# read_file VAR FILE: FILE's text in VAR without its trailing newlines, as
# $(cat FILE) would give it, read without starting a process.
read_file() {
  local read_file_text=
  IFS= read -r -d '' read_file_text < "$2" || true
  while [[ $read_file_text == *$'\n' ]]; do
    read_file_text=${read_file_text%$'\n'}
  done
  printf -v "$1" '%s' "$read_file_text"
}

e2e_finish() {
  local status=$1 reports
  reports=$(sanitizer_reports)
  if [ -n "$reports" ]; then
    printf 'FAIL: sanitizer reports:\n%s\n' "$reports" >&2
    status=1
  fi
  # A skipped test (77) leaves nothing worth looking at either.
  if [ "$status" -eq 0 ] || [ "$status" -eq 77 ]; then
    rm -rf "$E2E_WORK"
  else
    echo "scratch kept in $E2E_WORK" >&2
  fi
  exit "$status"
}
trap 'e2e_finish $?' EXIT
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

# write_arm_start FILE: assembly for a freestanding ARM program: _start
# calls main and exits with its result; sys_write (fd, buffer, length).
write_arm_start() {
  write_file "$1" <<'ASM'
        .syntax unified
        .arm
        .text
        .global _start
_start:
        bl      main
        mov     r7, #1
        svc     #0
        .global sys_write
sys_write:
        push    {r7, lr}
        mov     r7, #4
        svc     #0
        pop     {r7, pc}
ASM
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
# in ${VAR_PREFIX}_status, ${VAR_PREFIX}_out and ${VAR_PREFIX}_err. Whatever
# the status, an internal error of quarn or a sanitizer report fails the test.
run_capture() {
  local prefix=$1
  shift
  local status
  set +e
  "$@" > "$E2E_WORK/.out" 2> "$E2E_WORK/.err"
  status=$?
  set -e
  printf -v "${prefix}_status" '%s' "$status"
  # Tests capture thousands of commands: the captured text is read and
  # searched in this shell rather than by a process per look.
  local err
  read_file "${prefix}_out" "$E2E_WORK/.out"
  read_file err "$E2E_WORK/.err"
  printf -v "${prefix}_err" '%s' "$err"
  if [[ $err == *': internal error in '* ]]; then
    fail "$*: $err"
  fi
  if have_sanitizer_reports; then
    fail "$*: sanitizer report:
$(sanitizer_reports)"
  fi
}

# capture VAR CMD...: runs CMD, which must succeed, and puts its standard
# output in VAR. Output that a check reads comes through here, so that a
# command that failed cannot pass for one that printed nothing.
capture() {
  local capture_var=$1
  shift
  run_capture capture "$@"
  [ "$capture_status" -eq 0 ] || fail "$* exited with status $capture_status: $capture_err"
  printf -v "$capture_var" '%s' "$capture_out"
}

# expect_output_lacks WHAT NEEDLE CMD...: CMD succeeds, prints something, and
# none of it is NEEDLE.
expect_output_lacks() {
  local what=$1 needle=$2 output
  shift 2
  capture output "$@"
  expect_not_contains "$what" "$needle" "$output"
}

# run_arm EXE [args...]: runs an ARM executable under qemu with the cross libc.
# link_arm_cxx OUT ARGS...: links ARM C++ objects through clang with quarn;
# fails the test if the link fails.
link_arm_cxx() {
  local out=$1
  shift
  run_capture link clang++ --target=$ARM_TRIPLE -march=armv7-a -mfloat-abi=hard \
    --ld-path="$QUARN" -o "$out" "$@"
  [ "$link_status" -eq 0 ] || fail "link of $out: $link_err"
}

run_arm() {
  qemu-arm -L "$ARM_SYSROOT" "$@"
}

# Targets whose dynamic programs run here, one a word list "name triple
# runner sysroot lld": runner "-" for a native program, lld "no" where
# ld.lld cannot link for the target.
HOSTED_TARGETS=("x86-64 x86_64-linux-gnu - / yes"
                "i386 i386-linux-gnu qemu-i386 / yes"
                "arm arm-linux-gnueabihf qemu-arm /usr/arm-linux-gnueabihf yes"
                "aarch64 aarch64-linux-gnu qemu-aarch64 /usr/aarch64-linux-gnu yes"
                "ppc64le powerpc64le-linux-gnu qemu-ppc64le /usr/powerpc64le-linux-gnu yes"
                "mipsel mipsel-linux-gnu qemu-mipsel /usr/mipsel-linux-gnu yes"
                "mips64el mips64el-linux-gnuabi64 qemu-mips64el /usr/mips64el-linux-gnuabi64 yes"
                "sparc64 sparc64-linux-gnu qemu-sparc64 /usr/sparc64-linux-gnu no"
                "s390x s390x-linux-gnu qemu-s390x /usr/s390x-linux-gnu no")

# run_on RUNNER SYSROOT PROG: runs PROG natively (RUNNER "-") or under the
# qemu RUNNER with the libraries of SYSROOT, output in run_out; it must end
# with status 0.
run_on() {
  local runner=$1 sysroot=$2 prog=$3
  if [ "$runner" = - ]; then
    run_capture run "./$prog"
  else
    run_capture run "$runner" -L "$sysroot" "./$prog"
  fi
  expect_eq "$prog: status ($run_err)" 0 "$run_status"
}

# link_directly TRIPLE OUT DRIVER-ARGS...: quarn, run by the test itself
# with the link command the compiler driver would give it for DRIVER-ARGS.
link_directly() {
  local triple=$1 out=$2 line
  shift 2
  line=$(clang --target="$triple" --ld-path="$QUARN" "$@" -o "$out" -### 2>&1 | tail -n 1)
  local -a words
  eval "words=($line)"
  expect_eq "$out: the driver's link command runs quarn" "$QUARN" "${words[0]}"
  run_capture link "${words[@]}"
  expect_eq "$out: direct link ($link_err)" 0 "$link_status"
}

expect_eq() {
  local what=$1 expected=$2 actual=$3
  [ "$expected" == "$actual" ] || fail "$what: expected [$expected], got [$actual]"
}

# A check for an empty needle would pass on anything.
expect_contains() {
  local what=$1 needle=$2 haystack=$3
  [ -n "$needle" ] || fail "$what: nothing to look for"
  case "$haystack" in
    *"$needle"*) ;;
    *) fail "$what: [$needle] not found in [$haystack]" ;;
  esac
}

# Empty output is never taken as proof that something is absent: the
# command that should have printed it may have failed.
expect_not_contains() {
  local what=$1 needle=$2 haystack=$3
  [ -n "$haystack" ] || fail "$what: no output to search for [$needle]"
  case "$haystack" in
    *"$needle"*) fail "$what: [$needle] unexpectedly found in [$haystack]" ;;
    *) ;;
  esac
}

# Bounds for commands fed bad input. In a sanitizer build the program
# reserves terabytes of address space, so there the sanitizer's own limit on
# resident memory bounds it instead of ulimit -v. The time limit only
# catches a hang: it grows with QUARN_TIME_FACTOR (set by the build, larger
# for an instrumented one) and with the load of the machine when the test
# starts, so that a busy machine does not fail a test that is merely slow.
e2e_time_factor() {
  local load cores factor=${QUARN_TIME_FACTOR:-1}
  read -r load _ < /proc/loadavg 2> /dev/null || load=0
  cores=$(nproc 2> /dev/null || echo 1)
  # Whole numbers only: a load of 2.5 per core counts as 2.
  load=${load%%.*}
  if [ "$((load / cores))" -gt 1 ]; then
    factor=$((factor * (load / cores)))
  fi
  echo "$factor"
}
E2E_TIME_FACTOR=$(e2e_time_factor)
E2E_TIME_LIMIT=$((60 * E2E_TIME_FACTOR))
E2E_MEMORY_LIMIT_MB=2048

# e2e_limited KB SECONDS CMD...: CMD with at most KB kilobytes of address
# space and SECONDS seconds; the limit is set in a subshell, which costs less
# than a new shell.
e2e_limited() {
  (
    ulimit -v "$1"
    shift
    exec timeout "$@"
  )
}

# run_bounded PREFIX CMD...: run_capture of CMD with at most E2E_TIME_LIMIT
# seconds and E2E_MEMORY_LIMIT_MB megabytes; running out of either fails the
# test.
run_bounded() {
  local prefix=$1
  shift
  if [ -n "${QUARN_E2E_SANITIZED:-}" ]; then
    ASAN_OPTIONS="$ASAN_OPTIONS:hard_rss_limit_mb=$E2E_MEMORY_LIMIT_MB" \
      TSAN_OPTIONS="$TSAN_OPTIONS:hard_rss_limit_mb=$E2E_MEMORY_LIMIT_MB" \
      run_capture "$prefix" timeout "$E2E_TIME_LIMIT" "$@"
  else
    run_capture "$prefix" e2e_limited $((E2E_MEMORY_LIMIT_MB * 1024)) "$E2E_TIME_LIMIT" "$@"
  fi
  local status_var="${prefix}_status" err_var="${prefix}_err"
  [ "${!status_var}" -ne 124 ] || fail "$*: still running after $E2E_TIME_LIMIT seconds"
  [ "${!status_var}" -lt 128 ] || fail "$*: killed by signal $((${!status_var} - 128)): ${!err_var}"
  case "${!err_var}" in
    *"out of memory"*) fail "$*: ran out of $E2E_MEMORY_LIMIT_MB MB" ;;
  esac
}

# expect_same_on_threads REFERENCE DRIVER-COMMAND...: links again through
# the compiler driver command (with -o added) on one thread and on several,
# and fails unless each output equals REFERENCE byte for byte.
expect_same_on_threads() {
  local reference=$1 threads
  shift
  for threads in --no-threads --threads,--thread-count=4 --threads,--thread-count=9; do
    run_capture relink "$@" -Wl,$threads -o "$reference.threads"
    expect_eq "link with $threads: $relink_err" 0 "$relink_status"
    cmp -s "$reference" "$reference.threads" || fail "link with $threads differs from $reference"
  done
}

# exidx_entries PROG: the entries of the little-endian PROG's .ARM.exidx in
# table order, one a line: the address of the function (decoded from the
# place-relative first word) and the second word, as 8 hex digits each.
exidx_entries() {
  local prog=$1 base words i w0 place offset
  base=$(llvm-readelf -S -W "$prog" \
    | awk '{ sub(/^ *\[ *[0-9]+\] */, "") } $1 == ".ARM.exidx" { print $3 }')
  [ -n "$base" ] || fail "$prog: no .ARM.exidx"
  words=($(llvm-objdump -s -j .ARM.exidx "$prog" \
    | sed -n 's/^ [0-9a-f]* \(\([0-9a-f]\{8\} \)\{1,4\}\).*/\1/p'))
  for ((i = 0; i + 1 < ${#words[@]}; i += 2)); do
    w0=$((0x${words[i]:6:2}${words[i]:4:2}${words[i]:2:2}${words[i]:0:2}))
    place=$((0x$base + 4 * i))
    offset=$(( (w0 & 0x40000000) ? (w0 | ~0x7fffffff) : (w0 & 0x7fffffff) ))
    printf '%08x %s\n' $(( (place + offset) & 0xffffffff )) \
      "${words[i + 1]:6:2}${words[i + 1]:4:2}${words[i + 1]:2:2}${words[i + 1]:0:2}"
  done
}

# expect_exidx_ascending PROG: PROG's unwind index has entries, and each
# describes a function above the one before (the unwinder searches it by
# halves).
expect_exidx_ascending() {
  local entries fn word previous=-1 n=0
  entries=$(exidx_entries "$1")
  while read -r fn word; do
    [ $((0x$fn)) -gt "$previous" ] || fail "$1: unwind entry $n (for $fn) is not above the one before"
    previous=$((0x$fn))
    n=$((n + 1))
  done <<< "$entries"
  [ "$n" -gt 0 ] || fail "$1: no unwind entries"
}

# expect_rel_section_refused CLASS BYTE-ORDER MACHINE R_TYPE [KIND]: for a
# machine whose objects carry RELA sections only (or REL only, KIND "rela"),
# a link of an object with a section of the other KIND (default "rel"; one
# relocation of R_TYPE in .data) ends with the scan's report and status 1,
# not with an internal error once relocation starts; also with -r,
# --emit-relocs and folding, each pass meeting the section without
# reporting it again.
expect_rel_section_refused() {
  local kind=${5:-rel}
  local name="$kind-$1-$3" addend= word flags
  [ "$kind" = rela ] && addend=" 0"
  word=$(tr a-z A-Z <<< "$kind")
  cat > "$name.txt" <<DESC
elf $1 $2 $3
section .text progbits ax 4
zero .text 8
section .data progbits aw 8
zero .data 8
symbol _start global func .text 0 8
symbol loc local object .data 0 8
$kind .data 0 loc $4$addend
DESC
  "$QUARN_BIN_DIR/elf-object-writer" "$name.txt" "$name.o" || fail "cannot write $name.o"
  for flags in "" -r --emit-relocs --icf=all "--emit-relocs --icf=all"; do
    # shellcheck disable=SC2086 # the flags are several options
    run_capture rel "$QUARN" $flags -o "$name" "$name.o"
    expect_eq "$name ${flags:-(plain)}: status" 1 "$rel_status"
    expect_eq "$name ${flags:-(plain)}: one report" 1 \
      "$(grep -c "$name.o: unsupported $word reloc section" <<< "$rel_err")"
    expect_not_contains "$name ${flags:-(plain)}: no internal error" "internal error" "$rel_err"
  done
}

# expect_clean_failure WHAT PREFIX NEEDLE [OUTPUT]: the command captured
# under PREFIX ended with status 1 and a message containing NEEDLE (which
# names the bad file), and left no file OUTPUT behind.
expect_clean_failure() {
  local what=$1 prefix=$2 needle=$3 output=${4:-}
  local status_var="${prefix}_status" err_var="${prefix}_err"
  expect_eq "$what: status" 1 "${!status_var}"
  expect_contains "$what: message" "$needle" "${!err_var}"
  if [ -n "$output" ] && [ -e "$output" ]; then
    fail "$what: $output left behind"
  fi
}

# e2e_skip REASON: the one way a test skips (status 77, which CTest reports
# as skipped), for a tool or library missing on a developer's machine. CI
# installs everything, so there (CI=true) a skip is a failure: a test that
# cannot run has not passed.
e2e_skip() {
  if [ "${CI:-}" = true ]; then
    echo "FAIL: would skip under CI: $*" >&2
    exit 1
  fi
  echo "SKIP: $*" >&2
  exit 77
}

# require_tools TOOL...: skips the test when a tool is missing.
require_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" > /dev/null 2>&1 || e2e_skip "$tool is not installed"
  done
}

# require_dirs DIR...: skips the test when a directory is missing.
require_dirs() {
  local dir
  for dir in "$@"; do
    [ -d "$dir" ] || e2e_skip "$dir is missing"
  done
}

# require_files FILE...: skips the test when a file (a cross library) is
# missing.
require_files() {
  local file
  for file in "$@"; do
    [ -e "$file" ] || e2e_skip "$file is missing"
  done
}

# A test that reaches an emulator or an LLVM tool that is not installed
# skips there rather than failing on status 127. Bash runs this handler in
# a child, so it tells the test's own shell, which then skips.
E2E_SHELL_PID=$BASHPID
E2E_MISSING_TOOL_FILE=$E2E_WORK/.missing-tool
trap 'e2e_skip "$(< "$E2E_MISSING_TOOL_FILE") is not installed"' USR1
command_not_found_handle() {
  case $1 in
    qemu-* | llvm-* | clang | clang++ | ld.lld | python3)
      printf '%s' "$1" > "$E2E_MISSING_TOOL_FILE"
      kill -USR1 "$E2E_SHELL_PID"
      ;;
  esac
  echo "$1: command not found" >&2
  return 127
}
