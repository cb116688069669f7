# Usage errors, bad option values and incompatible options of quarn's
# command line: exact texts on standard error and the exit status.
source "$QUARN_E2E_LIB"

hint="$QUARN: use the --help option for usage information"

# usage_error WORD MESSAGE ARGS...: quarn ARGS fails with the two-line usage error.
usage_error() {
  local word=$1 message=$2
  shift 2
  run_capture r "$QUARN" "$@"
  expect_eq "status of quarn $*" 1 "$r_status"
  expect_eq "stderr of quarn $*" "$QUARN: $word: $message
$hint" "$r_err"
  expect_eq "stdout of quarn $*" "" "$r_out"
}

usage_error --bogus "unknown option" --bogus a.o
usage_error - "unknown option" -
usage_error --as-needed=yes "unexpected argument" --as-needed=yes a.o
usage_error -o "missing argument" a.o -o
usage_error -z "missing argument" a.o -z
usage_error bogus "unknown -z option" -z bogus a.o
usage_error nolazy "unknown -z option" -znolazy a.o
usage_error max-page-size "missing argument" -z max-page-size 0x1000 a.o
usage_error --no-be8 "unknown option" --no-be8 a.o

run_capture r "$QUARN" --start-group a.o
expect_eq "status of an open group" 1 "$r_status"
expect_eq "stderr of an open group" "$QUARN: missing group end
$hint" "$r_err"

run_capture r "$QUARN" --start-lib a.o
expect_eq "status of an open lib" 1 "$r_status"
expect_eq "stderr of an open lib" "$QUARN: missing lib end
$hint" "$r_err"

# fatal MESSAGE ARGS...: quarn ARGS fails with one fatal error.
fatal() {
  local message=$1
  shift
  run_capture r "$QUARN" "$@"
  expect_eq "status of quarn $*" 1 "$r_status"
  expect_eq "stderr of quarn $*" "$QUARN: fatal error: $message" "$r_err"
}

fatal "--thread-count=12x: invalid option value (expected an integer): 12x" --thread-count=12x a.o
fatal "--hash-style=Both: must take one of the following arguments: sysv, gnu, both" \
  --hash-style=Both a.o
fatal "-shared and -static are incompatible" -shared -static a.o
fatal "binary output format not compatible with -shared or -pie or -r" --oformat=binary -r a.o
fatal "incremental linking is not compatible with -z relro" --incremental a.o
fatal "may not nest groups in libraries" --start-lib --start-group a.o

# A response file expands into words before parsing.
printf -- '--as-needed=x\n' > args
run_capture r "$QUARN" @args a.o
expect_eq "status with a response file" 1 "$r_status"
expect_eq "stderr with a response file" "$QUARN: --as-needed=x: unexpected argument
$hint" "$r_err"

# No input at all is the link's own fatal error, after the command line was read.
run_capture r "$QUARN"
expect_eq "status without inputs" 1 "$r_status"
expect_eq "stderr without inputs" "$QUARN: fatal error: no input files" "$r_err"
