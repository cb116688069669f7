#!/usr/bin/env bash
# option-sweep.sh [-j JOBS] [-k] [-p c,cxx] [-f FILTER] [-m MODE] BIN_DIR
#
# Takes every option that `quarn --help` lists and links a small C program
# and a small C++ program with it, the way the compiler driver links them,
# each time together with -Map, --cref, --print-symbol-counts, --stats and
# --trace. Options that take an argument get a sensible one; options with a
# list of choices are tried with each choice. Every run must either give a
# program that runs under qemu and prints what it should, or stop with an
# ordinary error message. An internal error, a signal, a sanitizer report, a
# hang or a program that misbehaves is a failure.
#
#   -j JOBS    parallel runs (default: the number of processors)
#   -k         keep the scratch directory
#   -p LIST    programs to link: c, cxx or both (default c,cxx)
#   -f FILTER  only the cases whose whole label matches this extended regex
#   -m MODE    link the plain executable cases as static programs (static)
#              or as shared libraries that a program then uses (shared)
#
# Prints one line per failure (with SWEEP_SHOW_ERRORS set, also one per
# ordinary error) and a summary; exits 1 when anything failed.
set -euo pipefail

jobs=$(nproc)
keep=0
programs=c,cxx
filter=
exe_mode=exe
while getopts "j:kp:f:m:" flag; do
  case $flag in
    j) jobs=$OPTARG ;;
    k) keep=1 ;;
    p) programs=$OPTARG ;;
    f) filter=$OPTARG ;;
    m) exe_mode=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -eq 1 ] || { echo "usage: $0 [-j JOBS] [-k] [-p c,cxx] [-f FILTER] [-m MODE] BIN_DIR" >&2; exit 2; }
case $exe_mode in exe|static|shared) ;; *) echo "$0: unknown mode $exe_mode" >&2; exit 2 ;; esac

QUARN=$(cd "$1" && pwd)/quarn
# For a sanitizer build: the linker leaves its output data to the end of the
# process on purpose, so leaks are not looked for.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
[ -x "$QUARN" ] || { echo "$0: no quarn in $1" >&2; exit 2; }
TRIPLE=arm-linux-gnueabihf
SYSROOT=/usr/$TRIPLE
CFLAGS=(--target=$TRIPLE -march=armv7-a -mfloat-abi=hard -O1 -g -fPIC)

WORK=$(mktemp -d "${TMPDIR:-/tmp}/quarn-sweep.XXXXXX")
if [ $keep -eq 0 ]; then
  trap 'rm -rf "$WORK"' EXIT
else
  echo "scratch directory: $WORK" >&2
fi
cd "$WORK"

# --- The programs -----------------------------------------------------------
# Each is a main object and a library object: the executable modes link both;
# the shared-object mode builds a library from the second and links the
# first against it; the relocatable mode combines both into one object.

cat > c-main.c <<'C'
#include <stdio.h>
#include <string.h>
int counter;                 /* a common symbol */
static __thread int per_thread = 3;
extern int bump(int);
static int twice(int x) { return 2 * x; }
int (*const ops[])(int) = { twice, bump };
int main(int argc, char** argv)
{
  (void)argv;
  char text[32];
  strcpy(text, "sweep");
  per_thread += argc;
  printf("%s %d %d %d\n", text, ops[0](21), ops[1](counter), per_thread);
  return 0;
}
C
cat > c-lib.c <<'C'
int counter;
int bump(int by) { counter += by + 1; return counter; }
C
c_expected="sweep 42 1 4"

cat > cxx-main.cc <<'CXX'
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>
#include "shape.h"
struct Square : Shape
{
  std::string name() const override { return "square"; }
  int corners() const override { return 4; }
};
static std::string label = "shapes";
int main()
{
  std::vector<std::unique_ptr<Shape>> all;
  all.push_back(std::make_unique<Square>());
  all.push_back(make_circle());
  int corners = 0;
  for (const auto& s : all)
    corners += s->corners();
  try
    {
      check(corners);
    }
  catch (const std::exception& e)
    {
      std::cout << label << " " << all[1]->name() << " " << corners << " " << e.what() << std::endl;
    }
  return 0;
}
CXX
cat > shape.h <<'CXX'
#include <memory>
#include <string>
struct Shape
{
  virtual ~Shape() = default;
  virtual std::string name() const = 0;
  virtual int corners() const { return 0; }
};
std::unique_ptr<Shape> make_circle();
void check(int corners);
CXX
cat > cxx-lib.cc <<'CXX'
#include <stdexcept>
#include "shape.h"
struct Circle : Shape
{
  std::string name() const override { return "circle"; }
};
std::unique_ptr<Shape> make_circle() { return std::make_unique<Circle>(); }
void check(int corners)
{
  if (corners != 0)
    throw std::runtime_error("caught " + std::to_string(corners));
}
CXX
cxx_expected="shapes circle 4 caught 4"

clang "${CFLAGS[@]}" -fcommon -c c-main.c -o c-main.o
clang "${CFLAGS[@]}" -fcommon -c c-lib.c -o c-lib.o
clang++ "${CFLAGS[@]}" -std=c++17 -c cxx-main.cc -o cxx-main.o
clang++ "${CFLAGS[@]}" -std=c++17 -c cxx-lib.cc -o cxx-lib.o
# Symbols for --just-symbols and -R FILE.
echo 'int sweep_extra = 5;' > extra.c
clang "${CFLAGS[@]}" -c extra.c -o extra.o

# Argument files.
echo 'ENTRY(_start)' > entry.ld
# What the programs and their libraries export, under a version.
echo 'SWEEP_1 { global: main; bump; _Z*; local: *; };' > version.map
echo '{ main; };' > dynamic.list
printf 'main\n_start\n' > retain.list
printf '.text.main\n.text.startup.main\n' > order.list

# --- Base command lines -----------------------------------------------------
# The compiler driver's linker command line, split around the user objects:
# the option under test goes right after them, where the driver puts -Wl,
# options that follow the objects.

# driver_line DRIVER OUT ARGS...: the quarn command
# line that DRIVER would run, one word a line (without the program name).
driver_line() {
  local driver=$1 out=$2
  shift 2
  local line
  line=$("$driver" --target=$TRIPLE -march=armv7-a -mfloat-abi=hard --ld-path="$QUARN" \
    -o "$out" "$@" -### 2>&1 | tail -n 1)
  eval "set -- $line"
  shift
  printf '%s\n' "$@"
}

# A base file per program and mode holds the words before the insertion
# point, a line "@@", then the words after it.
make_base() {
  local name=$1 driver=$2 out=$3 last_object=$4
  shift 4
  driver_line "$driver" "$out" "$@" | awk -v last="$last_object" '{ print } $0 == last { print "@@" }' \
    > "base-$name"
  grep -qx '@@' "base-$name" || { echo "$0: no $last_object in the $name command line" >&2; exit 2; }
}

# The driver checks that its inputs exist.
touch part.o
for p in c cxx; do
  driver=clang
  [ $p = cxx ] && driver=clang++
  make_base $p-exe $driver prog "$WORK/$p-lib.o" "$WORK/$p-main.o" "$WORK/$p-lib.o"
  make_base $p-static $driver prog "$WORK/$p-lib.o" "$WORK/$p-main.o" "$WORK/$p-lib.o" -static
  make_base $p-shared $driver libsweep.so "$WORK/$p-lib.o" "$WORK/$p-lib.o" -shared
  # The program that uses the library, and the one made from a relocatable
  # link of both objects.
  make_base $p-user $driver prog "$WORK/$p-main.o" "$WORK/$p-main.o" -L. -lsweep -Wl,-rpath,.
  make_base $p-final $driver prog part.o part.o
done

# --- The cases --------------------------------------------------------------
# One line per case: MODE, LABEL and the option words, separated by tabs.
# MODE: exe (link and run), static (the same with the static command line),
# shared (build a library with the option, then a program that uses it),
# reloc (a relocatable link with the option, then a program from it),
# early (the option prints something and ends the run, status 0),
# link (the output is no program, or one that cannot run by design:
# linking is enough), bare (the same for the library object alone).

# The argument of a metavariable or of an option that needs a particular one.
argument_for() {
  local name=$1 meta=$2
  case $name in
    -e|--entry) echo _start; return ;;
    -init) echo _init; return ;;
    -fini) echo _fini; return ;;
    -T|--script) echo "$WORK/entry.ld"; return ;;
    --version-script) echo "$WORK/version.map"; return ;;
    --dynamic-list) echo "$WORK/dynamic.list"; return ;;
    --retain-symbols-file) echo "$WORK/retain.list"; return ;;
    --section-ordering-file) echo "$WORK/order.list"; return ;;
    --just-symbols) echo "$WORK/extra.o"; return ;;
    -R) echo "$WORK"; return ;;
    -o|--output) echo OUTPUT; return ;;
    -Map) echo other.map; return ;;
    --print-symbol-counts) echo other.counts; return ;;
    -m) echo armelf; return ;;
    -l|--library) echo m; return ;;
    -L|--library-path) echo "$WORK"; return ;;
    -Y) echo "$SYSROOT/lib"; return ;;
    # The C library's scripts name their files by absolute paths below
    # the system root, so a real root would be added twice.
    --sysroot) echo /; return ;;
    -I|--dynamic-linker) echo /lib/ld-linux-armhf.so.3; return ;;
    -f|--auxiliary|-F|--filter) echo libc.so.6; return ;;
    -h|-soname) echo libsweep.so; return ;;
    --defsym) echo sweep_defsym=0x1234; return ;;
    --section-start) echo .text=0x20000; return ;;
    --exclude-libs) echo ALL; return ;;
    --wrap) echo sweep_unused; return ;;
    --plugin) echo "$WORK/no-plugin.so"; return ;;
    --plugin-opt) echo sweep; return ;;
    --incremental-base) echo "$WORK/base-c-exe"; return ;;
    --hash-bucket-empty-fraction) echo 0.4; return ;;
    --stub-group-size) echo 1; return ;;
    --rosegment-gap) echo 0x10000; return ;;
    --split-stack-adjust-size) echo 0x4000; return ;;
    --build-id-chunk-size-for-treehash) echo 4096; return ;;
    --build-id-min-file-size-for-treehash) echo 4096; return ;;
    --incremental-patch) echo 10; return ;;
    -Tbss|-Tdata|-Trodata-segment) echo 0x200000; return ;;
    -Ttext|-Ttext-segment) echo 0x10000; return ;;
    -assert) echo definitions; return ;;
  esac
  case $meta in
    SYMBOL) echo main ;;
    FILE|FILENAME|MAPFILENAME) echo sweep-arg ;;
    DIR|PATH) echo "$WORK" ;;
    COUNT|LEVEL|P2ALIGN) echo 2 ;;
    SIZE) echo 4096 ;;
    ADDRESS) echo 0x200000 ;;
    PERCENT) echo 10 ;;
    *) echo "$0: no argument for $name $meta" >&2; exit 2 ;;
  esac
}

mode_of() {
  case $1 in
    --help|-v|--version|-V|--print-output-format) echo early ;;
    -G|-shared|-Bshareable|-h|-soname|-f|--auxiliary|-F|--filter|-Bsymbolic|-Bsymbolic-functions|-Bgroup)
      echo shared ;;
    -r|-relocatable|-i) echo reloc ;;
    -static|-Bstatic|-dn|-n|--nmagic|-N|--omagic) echo static ;;
    --oformat) echo link-static ;;
    # Unallocated commons, no default library directories at run time, and
    # R_ARM_TARGET1/2 read other than the C library's start-up code and
    # unwinder expect: the program is made as asked but cannot run.
    --no-define-common|--target1-rel|--target2) echo link ;;
    *) echo exe ;;
  esac
}

# emit MODE LABEL WORD...
emit() {
  local mode=$1 label=$2
  shift 2
  local IFS=$'\t'
  echo "$mode	$label	$*"
}

# The option part of each help line: the names fill columns 2 to 29 and the
# text starts in column 30, or the names have a line of their own and the
# text follows on an indented line.
"$QUARN" --help | awk '
  { line[NR] = $0 }
  END {
    for (i = 1; i <= NR; ++i) {
      if (line[i] !~ /^  -/)
        continue
      if (line[i + 1] ~ /^                              [^ ]/)
        names = substr(line[i], 3)
      else
        names = substr(line[i], 3, 28)
      sub(/ +$/, "", names)
      print names
    }
  }' > help-options
[ -s help-options ] || { echo "$0: quarn --help lists no options" >&2; exit 2; }

: > cases
while IFS= read -r entry; do
  # Spellings are separated by ", " before a dash.
  spellings=$(sed 's/, -/\n-/g' <<< "$entry")
  while IFS= read -r spelling; do
    name=${spelling%% *}
    spec=
    [ "$name" != "$spelling" ] && spec=${spelling#* }
    mode=$(mode_of "$name")
    # A list of library names, not of choices.
    [ "$name" = --exclude-libs ] && spec=LIBS
    if [ "$name" = -z ]; then
      [ "$spec" = nodefaultlib ] && mode=link
      keyword=${spec%%=*}
      if [ "$keyword" != "$spec" ]; then
        value=4096
        [ "$keyword" = max-page-size ] && value=65536
        [ "$keyword" = stack-size ] && value=0x200000
        emit $mode "-z $keyword=$value" -z "$keyword=$value" >> cases
      else
        emit $mode "-z $keyword" -z "$keyword" >> cases
      fi
      continue
    fi
    case $spec in
      '')
        emit $mode "$name" "$name" >> cases ;;
      '[ignored]')
        emit $mode "$name" "$name" "$(argument_for "$name" ignored)" >> cases ;;
      '[='*)
        # Optional argument: without it, then with each listed or sample value.
        emit $mode "$name" "$name" >> cases
        values=${spec#\[=}
        values=${values%\]}
        case $name in
          --build-id) values="sha1,md5,uuid,tree,none,0x0123456789abcdef" ;;
          --demangle) values="auto" ;;
          --plt-align) values="5" ;;
        esac
        values=$(tr -d '{}' <<< "$values")
        IFS=, read -r -a choices <<< "$values"
        for v in "${choices[@]}"; do
          emit $mode "$name=$v" "$name=$v" >> cases
        done ;;
      '['*|*,*)
        # A list of choices: each one.
        values=$(tr -d '[] ' <<< "$spec")
        values=${values%%...*}
        [ "$name" = --debug ] && values=all,files,script,task
        IFS=, read -r -a choices <<< "$values"
        for v in "${choices[@]}"; do
          [ -n "$v" ] || continue
          case $v in lib|*'.'*) v=ALL ;; esac
          if [[ $name == --* ]]; then
            emit $mode "$name=$v" "$name=$v" >> cases
          else
            emit $mode "$name $v" "$name" "$v" >> cases
          fi
        done ;;
      *)
        arg=$(argument_for "$name" "$spec")
        emit $mode "$name $arg" "$name" "$arg" >> cases ;;
    esac
  done <<< "$spellings"
done < help-options

# Combinations and pairs that single options do not reach.
{
  emit exe "--start-group --end-group" --start-group --end-group
  emit exe "-( -)" "-(" "-)"
  emit exe "--start-lib --end-lib" --start-lib --end-lib
  emit exe "--push-state --pop-state" --push-state --as-needed --pop-state
  emit exe "--build-id=tree chunk" --build-id=tree --build-id-chunk-size-for-treehash 4096 \
    --build-id-min-file-size-for-treehash 0
  emit exe "--icf=all --print-icf-sections" --icf=all --print-icf-sections
  emit exe "--gc-sections --print-gc-sections" --gc-sections --print-gc-sections
  emit exe "-R FILE" -R "$WORK/extra.o"
  emit exe "--compress-debug-sections=zlib --strip-debug-non-line" \
    --compress-debug-sections=zlib --strip-debug-non-line
  emit exe "-z text-unlikely-segment -z keep-text-section-prefix" -z text-unlikely-segment \
    -z keep-text-section-prefix
  emit exe "--threads --thread-count 4" --threads --thread-count 4
  emit exe "-Map -" -Map -
  # Option checking reports the conflicts with relro and -pie before
  # anything else.
  emit static "--incremental -z norelro" --incremental -z norelro
  emit static "--incremental-full -z norelro" --incremental-full -z norelro
  emit static "--incremental-update -z norelro" --incremental-update -z norelro
  emit bare "--oformat=binary bare" --oformat=binary -Ttext 0x10000
  emit exe "-Trodata-segment --rosegment" --rosegment -Trodata-segment 0x200000
  emit static "-Ttext static" -Ttext 0x10000
  emit static "-Tdata static" -Tdata 0x200000
  emit static "-Tbss static" -Tbss 0x300000
  # A writable segment placed first: the headers are not loaded, so the
  # C library's start-up code misses __ehdr_start, an ordinary error.
  emit static "--section-start .data static" --section-start .data=0x400000 --long-plt
  emit static "--section-start .bss static" --section-start .bss=0x500000 --long-plt
  emit exe "--section-start .got" --section-start .got=0x400000 --long-plt
  emit exe "--section-start .rodata" --section-start .rodata=0x30000
  emit exe "--target2=got-rel --target1-abs" --target2=got-rel --target1-abs
  emit exe "-Map - -M" -Map - -M
  emit static "--gc-sections static" --gc-sections
  emit shared "-z defs" -z defs
  emit shared "--no-undefined" --no-undefined
  emit shared "--version-script shared" --version-script "$WORK/version.map"
  emit shared "--export-dynamic shared" --export-dynamic
  emit shared "-Bsymbolic --gc-sections" -Bsymbolic --gc-sections
  emit reloc "-r --emit-relocs" -r --emit-relocs
  emit reloc "-r -d" -r -d
  emit reloc "-r -Map" -r
} >> cases

if [ "$exe_mode" != exe ]; then
  sed -i "s/^exe	/$exe_mode	/" cases
fi
if [ -n "$filter" ]; then
  grep -E "^[^	]*	($filter)	" cases > cases.filtered || true
  mv cases.filtered cases
fi

# --- One run ----------------------------------------------------------------

# base_words NAME PART: the words of a base file before (PART=1) or after
# (PART=2) the insertion point.
base_words() {
  awk -v part="$2" '$0 == "@@" { part_seen = 1; next } (part == 1 && !part_seen) || (part == 2 && part_seen)' \
    "$WORK/base-$1"
}

# check_link STATUS ERRFILE: classifies a finished link; prints a failure
# text and returns 1, or returns 0 (linked) or 2 (ordinary error).
check_link() {
  local status=$1 err=$2
  if [ "$status" -eq 124 ]; then echo "hang (killed after the time limit)"; return 1; fi
  if [ "$status" -ge 128 ]; then echo "killed by signal $((status - 128))"; return 1; fi
  if grep -q "internal error" "$err"; then echo "$(grep -m1 'internal error' "$err")"; return 1; fi
  if grep -qE "Sanitizer|runtime error:" "$err"; then
    echo "sanitizer: $(grep -m1 -E 'Sanitizer|runtime error:' "$err")"
    return 1
  fi
  if [ "$status" -ne 0 ]; then
    if [ -s "$err" ]; then return 2; fi
    echo "status $status without a message"
    return 1
  fi
  return 0
}

# check_program PROG EXPECTED: runs PROG under qemu.
check_program() {
  local out status
  [ -x "$1" ] || { echo "linked, but no program $1"; return 1; }
  set +e
  out=$(timeout 30 qemu-arm -L "$SYSROOT" "$1" 2> run.err)
  status=$?
  set -e
  if [ $status -ne 0 ] || [ "$out" != "$2" ]; then
    echo "program misbehaves: status $status, output [$out], $(head -c 200 run.err)"
    return 1
  fi
  return 0
}

# run_case PROGRAM MODE LABEL WORDS: one link (and run); prints one result
# line: "ok LABEL", "error LABEL: MESSAGE" or "FAIL LABEL: WHAT".
run_case() {
  local p=$1 mode=$2 label=$3 words=$4
  local dir
  dir=$(mktemp -d "$WORK/run.XXXXXX")
  cd "$dir"
  local -a opts pre post extras cmd
  IFS=$'\t' read -r -a opts <<< "$words"
  local i
  for i in "${!opts[@]}"; do
    [ "${opts[$i]}" = OUTPUT ] && opts[$i]=$([ "$mode" = shared ] && echo libsweep.so || echo prog)
  done
  extras=(-Map sweep.map --cref --print-symbol-counts sweep.counts --stats --trace)
  local expected=$c_expected
  [ "$p" = cxx ] && expected=$cxx_expected
  local base=$p-exe
  case $mode in
    static|link-static) base=$p-static ;;
    shared) base=$p-shared ;;
  esac
  if [ "$mode" = reloc ]; then
    cmd=("$QUARN" "${opts[@]}" "${extras[@]}" -o part.o "$WORK/$p-main.o" "$WORK/$p-lib.o")
  elif [ "$mode" = bare ]; then
    # The library object alone, without the C library around it.
    cmd=("$QUARN" "${opts[@]}" "${extras[@]}" -o prog --unresolved-symbols=ignore-all
         "$WORK/$p-lib.o")
  else
    mapfile -t pre < <(base_words "$base" 1)
    mapfile -t post < <(base_words "$base" 2)
    cmd=("$QUARN" "${pre[@]}" "${opts[@]}" "${extras[@]}" "${post[@]}")
  fi
  local status what result
  set +e
  timeout 60 "${cmd[@]}" > link.out 2> link.err
  status=$?
  what=$(check_link $status link.err)
  result=$?
  set -e
  if [ $result -eq 1 ]; then
    echo "FAIL $p $label: $what"
    return
  fi
  if [ $result -eq 2 ]; then
    echo "error $p $label: $( (grep -m1 -E 'error:|error [a-z]' link.err || grep -m1 -v '^$' link.err) | cut -c1-200)"
    return
  fi
  case $mode in
    early)
      [ -s link.out ] || { echo "FAIL $p $label: printed nothing"; return; } ;;
    link|link-static|bare)
      [ -s prog ] || { echo "FAIL $p $label: no output file"; return; } ;;
    shared|reloc)
      # A plain link of a program from what the option made.
      local second=$p-user
      [ "$mode" = reloc ] && second=$p-final
      mapfile -t pre < <(base_words "$second" 1)
      mapfile -t post < <(base_words "$second" 2)
      set +e
      timeout 60 "$QUARN" "${pre[@]}" "${post[@]}" > link2.out 2> link2.err
      status=$?
      what=$(check_link $status link2.err)
      result=$?
      set -e
      if [ $result -ne 0 ]; then
        echo "FAIL $p $label: linking a program from the output: ${what:-$(grep -m1 error link2.err)}"
        return
      fi
      what=$(check_program ./prog "$expected") || { echo "FAIL $p $label: $what"; return; } ;;
    *)
      what=$(check_program ./prog "$expected") || { echo "FAIL $p $label: $what"; return; } ;;
  esac
  echo "ok $p $label"
  cd "$WORK"
  rm -rf "$dir"
}

export -f run_case base_words check_link check_program
export QUARN WORK SYSROOT c_expected cxx_expected

IFS=, read -r -a program_list <<< "$programs"
for p in "${program_list[@]}"; do
  while IFS=$'\t' read -r mode label words; do
    printf '%s\0%s\0%s\0%s\0' "$p" "$mode" "$label" "$words"
  done < cases
done | xargs -0 -n 4 -P "$jobs" bash -c 'run_case "$@"' _ > results

sort -o results results
failures=$(grep -c '^FAIL' results || true)
errors=$(grep -c '^error' results || true)
oks=$(grep -c '^ok' results || true)
grep '^FAIL' results || true
if [ -n "${SWEEP_SHOW_ERRORS:-}" ]; then
  grep '^error' results || true
fi
echo "option sweep: $oks linked and ran, $errors stopped with an ordinary error, $failures failed"
[ "$failures" -eq 0 ]
