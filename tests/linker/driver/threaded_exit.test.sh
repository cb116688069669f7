# Ending a threaded link early is safe: a fatal error met by one thread
# while the others are still reading inputs ends the process cleanly, with
# status 1, the message printed once and no output left, every time. A link
# whose errors are counted by parallel tasks ends the same way through the
# normal exit. QUARN_EXIT_STRESS_LINKS sets the number of fatal links
# (300 by default; 60 in a sanitizer build, where scripts/stress-exit.sh
# runs the full 300).
source "$QUARN_E2E_LIB"

default_links=300
[ -z "${QUARN_E2E_SANITIZED:-}" ] || default_links=60
links=${QUARN_EXIT_STRESS_LINKS:-$default_links}

write_file start.s <<'ASM'
        .syntax unified
        .arm
        .text
        .global _start
_start:
        mov     r0, #7
        mov     r7, #1
        svc     #0
ASM
compile_arm start.o start.s

# Twenty-four units with enough sections and symbols that reading them keeps the
# pool threads busy while the bad input is met.
objects=()
for ((i = 0; i < 24; ++i)); do
  {
    for ((j = 0; j < 40; ++j)); do
      printf 'int data_%d_%d[16] = { %d };\n' "$i" "$j" "$j"
      printf 'int fn_%d_%d(int x) { return x * %d + data_%d_%d[x & 15]; }\n' "$i" "$j" "$j" "$i" "$j"
    done
  } > "unit$i.c"
  compile_arm "unit$i.o" "unit$i.c" -ffunction-sections -fdata-sections
  objects+=("unit$i.o")
done

# An object whose machine number no backend knows: a fatal error when it is
# read, late on the command line.
cp unit0.o bad.o
printf '\x77\x77' | dd of=bad.o bs=1 seek=18 conv=notrunc status=none

# stress NAME COUNT NEEDLE COUNT_NEEDLE EXPECTED_COUNT ARGS...: COUNT links of
# ARGS, run back to back under the time and memory bounds (a sanitizer
# build bounds memory itself), each ending with status 1, a message with
# NEEDLE, EXPECTED_COUNT lines with COUNT_NEEDLE, nothing that tells of a
# crash, and no output left.
stress() {
  local name=$1 count=$2 needle=$3 count_needle=$4 expected_count=$5
  shift 5
  local limit=unlimited
  [ -n "${QUARN_E2E_SANITIZED:-}" ] || limit=$((E2E_MEMORY_LIMIT_MB * 1024))
  mkdir "$name"
  (
    ulimit -v "$limit"
    for ((n = 0; n < count; ++n)); do
      set +e
      timeout "$E2E_TIME_LIMIT" "$QUARN" "$@" -o out 2> "$name/err.$n"
      echo $? > "$name/status.$n"
      set -e
      # The output must be gone after every link, not only the last.
      [ ! -e out ] || echo "output left behind" >> "$name/err.$n"
    done
  )
  local err status lines line
  for ((n = 0; n < count; ++n)); do
    IFS= read -r -d '' err < "$name/err.$n" || true
    read -r status < "$name/status.$n"
    expect_eq "$name link $n: status" 1 "$status"
    expect_contains "$name link $n: message" "$needle" "$err"
    case "$err" in
      *"pure virtual"* | *"internal error"* | *"terminate called"*) fail "$name link $n: $err" ;;
    esac
    lines=0
    while IFS= read -r line; do
      case "$line" in *"$count_needle"*) lines=$((lines + 1)) ;; esac
    done <<< "$err"
    expect_eq "$name link $n: messages" "$expected_count" "$lines"
    expect_not_contains "$name link $n: output" "output left behind" "$err"
  done
  local reports
  reports=$(sanitizer_reports)
  [ -z "$reports" ] || fail "$name: sanitizer report:
$reports"
}

stress fatal "$links" "bad.o: unsupported ELF machine number 30583" "fatal error" 1 \
  --threads start.o "${objects[@]:0:18}" bad.o "${objects[@]:18}"

# Errors counted on several threads at once, then the normal exit: every
# reference is reported once.
write_file calls.c <<'C'
int missing_a(void);
int missing_b(void);
int call_a(void) { return missing_a(); }
int call_b(void) { return missing_b(); }
C
compile_arm calls.o calls.c
stress errors $((links / 6)) "undefined reference to 'missing_b'" "undefined reference" 2 \
  --threads start.o "${objects[@]}" calls.o

# And the same objects without the bad ones link, threaded, into a program
# that runs.
capture out "$QUARN" --threads start.o "${objects[@]}" -o good
set +e; run_arm ./good; status=$?; set -e
expect_eq "threaded link runs" 7 "$status"
