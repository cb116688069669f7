# The differential check, sourced by the tests of this directory after
# tests/lib/e2e.sh. Each program of the table is compiled once for a target
# and linked in each of its modes as the compiler driver links it, once with
# quarn and once with ld.lld; both programs run and must print the same and
# exit with the same status, which must also be the program's .expected
# text. Where ld.lld cannot link a target, quarn's program is held to the
# .expected text alone. A case that fails does not stop the table: every
# failing case is listed, with both outputs, when the table is done.

DIFFERENTIAL_DIR=$QUARN_SOURCE_DIR/tests/linker/differential

# "name main-source library-source link-flags modes...", "-" for no link
# flags. The modes:
#   dynamic       position-dependent code, linked -no-pie
#   pie           clang's default code, linked -pie
#   static        clang's default code, linked -static
#   shared        the library as a shared object (-fPIC), the program a PIE
#   shared-nopie  the same library, the program position-dependent
# In the first three the library's object is linked into the program.
DIFFERENTIAL_PROGRAMS=(
  "tls tls.c tls-lib.c - dynamic pie static shared shared-nopie"
  "tcommon tcommon.c - - pie static"
  "defsym defsym.c - -Wl,--defsym=baz=print,--defsym=foo=0x10,--defsym=foo_end=foo+0x20 dynamic pie static"
  "ifunc ifunc.c ifunc-lib.c - dynamic pie static shared shared-nopie"
  "weak weak.c weak-lib.c - dynamic pie static shared"
  "copy copy.c copy-lib.c - shared shared-nopie"
  "init init.c init-lib.c - dynamic pie static shared"
  "exceptions catcher.cc thrower.cc - dynamic pie static shared"
)

# differential_target NAME: sets up the target NAME, skipping the test
# when its emulator or libraries are missing:
#   DIFF_TRIPLE      the target triple
#   DIFF_PEER        ld.lld, or "expected" where ld.lld cannot link the
#                    target and quarn's programs are held to the .expected
#                    texts
#   DIFF_RUN         the command that runs a program (qemu with -L), empty
#                    for programs of the host
#   DIFF_CFLAGS      extra compiler flags
#   DIFF_LDFLAGS     extra flags for each link through the driver
#   DIFF_NOT_RUN     cases the target cannot have, as "program[ mode]:
#                    reason"; the reason is printed, the case not run
#   DIFF_EXPECTED_ONLY  cases where ld.lld refuses the link or links it
#                    wrongly, in the same form: quarn's program is held to
#                    the .expected text
differential_target() {
  local qemu sysroot
  DIFF_PEER=ld.lld DIFF_CFLAGS=() DIFF_LDFLAGS=() DIFF_NOT_RUN=() DIFF_EXPECTED_ONLY=()
  case $1 in
    x86-64) DIFF_TRIPLE=x86_64-linux-gnu qemu= ;;
    i386) DIFF_TRIPLE=i386-linux-gnu qemu=qemu-i386 sysroot=/ ;;
    arm) DIFF_TRIPLE=arm-linux-gnueabihf qemu=qemu-arm
         DIFF_CFLAGS=(-march=armv7-a -mfloat-abi=hard) DIFF_LDFLAGS=("${DIFF_CFLAGS[@]}") ;;
    aarch64) DIFF_TRIPLE=aarch64-linux-gnu qemu=qemu-aarch64 ;;
    ppc64le) DIFF_TRIPLE=powerpc64le-linux-gnu qemu=qemu-ppc64le
             DIFF_EXPECTED_ONLY=("defsym pie: ld.lld moves the absolute symbols with the program") ;;
    mipsel | mips | mips64el)
      DIFF_TRIPLE=$1-linux-gnu qemu=qemu-$1
      [ "$1" = mips64el ] && DIFF_TRIPLE=mips64el-linux-gnuabi64
      # The plain number read through the GOT of a PIE is a known fault of
      # quarn's MIPS GOT (its local part is moved by the loader); the alias
      # half is checked by symbols/defsym_pie.
      DIFF_NOT_RUN=("ifunc: the MIPS C library has no indirect functions"
                    "defsym pie: a plain number in the GOT's local part is moved by the loader (known fault)")
      DIFF_EXPECTED_ONLY=("exceptions pie: ld.lld refuses the absolute LSDA words of .eh_frame"
                          "exceptions shared: ld.lld refuses the absolute LSDA words of .eh_frame") ;;
    sparc64) DIFF_TRIPLE=sparc64-linux-gnu qemu=qemu-sparc64 DIFF_PEER=expected
             DIFF_CFLAGS=(-fintegrated-as)
             DIFF_NOT_RUN=("exceptions static: the cross libraries have no static C++ runtime") ;;
    s390x) DIFF_TRIPLE=s390x-linux-gnu qemu=qemu-s390x DIFF_PEER=expected
           DIFF_NOT_RUN=("exceptions static: the cross libraries have no static C++ runtime"
                         "defsym dynamic: qemu-s390x wraps a larl displacement beyond 2 GiB (the instruction is right)"
                         "weak dynamic: qemu-s390x wraps the larl to address 0 the same way") ;;
    ppc32) DIFF_TRIPLE=powerpc-linux-gnu qemu=qemu-ppc DIFF_PEER=expected
           DIFF_CFLAGS=(-msecure-plt) DIFF_LDFLAGS=(-B/usr/powerpc-linux-gnu/lib) ;;
    ppc64) DIFF_TRIPLE=powerpc64-linux-gnu qemu=qemu-ppc64 DIFF_PEER=expected
           DIFF_CFLAGS=(-mabi=elfv1) ;;
    *) fail "unknown target $1" ;;
  esac
  DIFF_RUN=()
  if [ -n "$qemu" ]; then
    sysroot=${sysroot:-/usr/$DIFF_TRIPLE}
    require_tools "$qemu"
    require_dirs "$sysroot/lib"
    DIFF_RUN=("$qemu" -L "$sysroot")
  fi
}

# The sources and expected outputs, with the C++ exception program shared
# with the target tests.
cp "$DIFFERENTIAL_DIR"/*.c "$DIFFERENTIAL_DIR"/*.expected .
source "$QUARN_SOURCE_DIR/tests/linker/targets/cxx-exceptions-program.sh"
printf '%s\nexit 0\n' "$CXX_EXPECTED" > exceptions.expected

DIFF_FAILURES=()
DIFF_CASES=0

# In a sanitizer build every start of quarn costs half a second: the modes
# there are the PIE, the static program and the shared object, which
# between them reach each kind of dynamic and static relocation processing.
DIFF_SANITIZED_MODES="pie static shared"

# differential_object SOURCE FLAVOUR: the object of SOURCE for FLAVOUR
# (nopic, default or pic), compiled on first use, added to the caller's
# array "objects".
differential_object() {
  local source=$1 flavour=$2
  local object=$DIFF_TRIPLE/${source%.*}.$flavour.o compiler=clang flags=()
  [[ $source == *.cc ]] && compiler=clang++
  case $flavour in
    nopic) flags=(-fno-pic) ;;
    pic) flags=(-fPIC) ;;
  esac
  if [ ! -f "$object" ]; then
    $compiler --target="$DIFF_TRIPLE" -O1 "${DIFF_CFLAGS[@]}" "${flags[@]}" -c "$source" \
      -o "$object" || fail "$DIFF_TRIPLE: clang could not compile $source ($flavour)"
  fi
  objects+=("$object")
}

# differential_link_line VAR DRIVER ARGS...: in the array VAR, the linker
# command the compiler driver runs for ARGS, with the placeholder words
# DIFFERENTIAL_INPUTS where the inputs go and DIFFERENTIAL_OUTPUT for the
# output. Asked once per form and kept in a file: each start of the driver
# costs more than the link itself, and the command is the same whichever
# linker --ld-path names.
differential_link_line() {
  local var=$1 driver=$2 key line
  shift 2
  key=$(printf '%s_' "$driver" "$@")
  key=$DIFF_TRIPLE/link-${key//[^A-Za-z0-9=.-]/_}
  if [ ! -f "$key" ]; then
    line=$($driver --target="$DIFF_TRIPLE" "${DIFF_LDFLAGS[@]}" --ld-path=/usr/bin/ld.lld \
             -Wl,DIFFERENTIAL_INPUTS "$@" -o DIFFERENTIAL_OUTPUT -### 2>&1 | tail -n 1)
    [[ $line == *DIFFERENTIAL_INPUTS*DIFFERENTIAL_OUTPUT* || $line == *DIFFERENTIAL_OUTPUT*DIFFERENTIAL_INPUTS* ]] \
      || fail "$DIFF_TRIPLE: no link command from $driver $*: $line"
    printf '%s\n' "$line" > "$key"
  fi
  read_file line "$key"
  # The driver prints each word in double quotes, escaping what the shell
  # would expand.
  eval "$var=($line)"
}

# differential_link PREFIX LINKER PROGRAM-LINE MODE: links the program for
# MODE with LINKER, as the compiler driver would with --ld-path=LINKER,
# into TRIPLE/<linker name>/NAME.MODE, capturing the link under PREFIX.
differential_link() {
  local prefix=$1 linker=$2 mode=$4 words
  read -r -a words <<< "$3"
  local name=${words[0]} main=${words[1]} lib=${words[2]} extra=${words[3]}
  local dir=$DIFF_TRIPLE/${linker##*/} driver=clang link_flags=() objects=() inputs=()
  local main_flavour lib_flavour= command=() word
  [[ $main == *.cc ]] && driver=clang++
  [ "$extra" = - ] || link_flags=("$extra")
  case $mode in
    dynamic) main_flavour=nopic lib_flavour=nopic link_flags+=(-no-pie) ;;
    pie) main_flavour=default lib_flavour=default link_flags+=(-pie) ;;
    static) main_flavour=default lib_flavour=default link_flags+=(-static) ;;
    shared) main_flavour=default link_flags+=(-pie) ;;
    shared-nopie) main_flavour=nopic link_flags+=(-no-pie) ;;
    *) fail "unknown mode $mode" ;;
  esac
  mkdir -p "$dir"
  if [ -z "$lib_flavour" ] && [ ! -f "$dir/lib$name.so" ]; then
    # The library once per linker, for both shared modes.
    differential_object "$lib" pic
    differential_link_line command $driver -shared
    differential_link_command "$prefix" "$linker" "$dir/lib$name.so" "${objects[@]}"
    local status_var=${prefix}_status err_var=${prefix}_err
    if [ "${!status_var}" -ne 0 ]; then
      printf -v "$err_var" 'the link of lib%s.so: %s' "$name" "${!err_var}"
      return 0
    fi
    objects=()
  fi
  differential_object "$main" "$main_flavour"
  if [ -n "$lib_flavour" ]; then
    [ "$lib" = - ] || differential_object "$lib" "$lib_flavour"
  else
    objects+=(-L"$dir" -l"$name")
  fi
  differential_link_line command $driver "${link_flags[@]}"
  differential_link_command "$prefix" "$linker" "$dir/$name.$mode" "${objects[@]}"
}

# differential_link_command PREFIX LINKER OUTPUT INPUTS...: runs the
# caller's array "command" with LINKER, OUTPUT and INPUTS in place,
# capturing it under PREFIX.
differential_link_command() {
  local prefix=$1 linker=$2 output=$3 word args=()
  shift 3
  for word in "${command[@]:1}"; do
    case $word in
      DIFFERENTIAL_INPUTS) args+=("$@") ;;
      DIFFERENTIAL_OUTPUT) args+=("$output") ;;
      *) args+=("$word") ;;
    esac
  done
  run_capture "$prefix" "$linker" "${args[@]}"
}

# differential_run VAR TRIPLE/LINKER-DIR PROGRAM: runs the program with its
# directory as the library path, for at most E2E_TIME_LIMIT seconds; VAR
# gets its standard output followed by "exit STATUS", and VAR_err its
# standard error.
differential_run() {
  local var=$1 dir=$2 program=$3
  if [ ${#DIFF_RUN[@]} -eq 0 ]; then
    run_capture run timeout "$E2E_TIME_LIMIT" env LD_LIBRARY_PATH="$PWD/$dir" "./$program"
  else
    run_capture run timeout "$E2E_TIME_LIMIT" "${DIFF_RUN[@]}" -E LD_LIBRARY_PATH="$PWD/$dir" \
      "./$program"
  fi
  printf -v "$var" '%s\nexit %s' "$run_out" "$run_status"
  printf -v "${var}_err" '%s' "$run_err"
}

# differential_case PEER PROGRAM-LINE MODE: one case; fails (in the
# subshell it runs in) with a message naming it.
differential_case() {
  local peer=$1 line=$2 mode=$3 words expected triple=$DIFF_TRIPLE
  read -r -a words <<< "$line"
  local what="$DIFF_NAME ${words[0]} $mode"
  read_file expected "${words[0]}.expected"

  differential_link ql "$QUARN" "$line" "$mode"
  [ "$ql_status" -eq 0 ] || fail "$what: quarn's link failed: $ql_err"
  local quarn_out quarn_out_err
  differential_run quarn_out "$triple/quarn" "$triple/quarn/${words[0]}.$mode"

  local reference=$expected reference_name=expected
  if [ "$peer" = ld.lld ]; then
    differential_link pl /usr/bin/ld.lld "$line" "$mode"
    [ "$pl_status" -eq 0 ] || fail "$what: ld.lld's link failed: $pl_err"
    local peer_out peer_out_err
    differential_run peer_out "$triple/ld.lld" "$triple/ld.lld/${words[0]}.$mode"
    [ "$peer_out" == "$expected" ] || fail "$what: the program linked by ld.lld does not print its expected text
--- expected:
$expected
--- ld.lld's program:
$peer_out
$peer_out_err"
    reference=$peer_out reference_name="ld.lld's program"
  fi
  [ "$quarn_out" == "$reference" ] || fail "$what: quarn's program differs from $reference_name
--- $reference_name:
$reference
--- quarn's program:
$quarn_out
$quarn_out_err"
}

# differential_listed PROGRAM MODE ENTRY...: the reason of the first
# "program[ mode]: reason" ENTRY for the case, nothing if none is.
differential_listed() {
  local program=$1 mode=$2 entry
  shift 2
  for entry in "$@"; do
    case ${entry%%:*} in
      "$program" | "$program $mode")
        echo "${entry#*: }"
        return ;;
    esac
  done
}

# differential_check NAME: every case of the table for the target NAME;
# records each failure.
differential_check() {
  DIFF_NAME=$1
  differential_target "$1"
  local peer=$DIFF_PEER line mode words case_peer reason status
  mkdir -p "$DIFF_TRIPLE"
  for line in "${DIFFERENTIAL_PROGRAMS[@]}"; do
    read -r -a words <<< "$line"
    for mode in "${words[@]:4}"; do
      reason=$(differential_listed "${words[0]}" "$mode" "${DIFF_NOT_RUN[@]}")
      if [ -n "${QUARN_E2E_SANITIZED:-}" ] && [[ " $DIFF_SANITIZED_MODES " != *" $mode "* ]]; then
        reason="left to the normal build"
      fi
      if [ -n "$reason" ]; then
        echo "$DIFF_NAME ${words[0]} $mode: not run: $reason"
        continue
      fi
      case_peer=$peer
      reason=$(differential_listed "${words[0]}" "$mode" "${DIFF_EXPECTED_ONLY[@]}")
      if [ -n "$reason" ]; then
        echo "$DIFF_NAME ${words[0]} $mode: held to the expected text: $reason"
        case_peer=expected
      fi
      DIFF_CASES=$((DIFF_CASES + 1))
      set +e
      (
        set -e
        differential_case "$case_peer" "$line" "$mode"
      )
      status=$?
      set -e
      if [ "$status" -eq 0 ]; then
        echo "$DIFF_NAME ${words[0]} $mode: same as $case_peer"
      else
        DIFF_FAILURES+=("$DIFF_NAME ${words[0]} $mode")
      fi
    done
  done
}

# differential_test NAME...: the whole table for each target NAME; fails
# the test when any case failed, naming them.
differential_test() {
  local name
  for name in "$@"; do
    differential_check "$name"
  done
  [ ${#DIFF_FAILURES[@]} -eq 0 ] \
    || fail "${#DIFF_FAILURES[@]} of $DIFF_CASES cases failed: $(printf '\n  %s' "${DIFF_FAILURES[@]}")"
}
