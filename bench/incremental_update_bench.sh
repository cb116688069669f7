#!/usr/bin/env bash
# incremental_update_bench.sh BIN_DIR [UNITS]: generates a dynamic x86-64
# program of UNITS C files (default 2000, FUNCS functions each, default 16;
# CFLAGS_EXTRA, for example -g, goes to every compile), links it in full with
# --incremental-full, then changes one file, recompiles it and updates the
# output in place with --incremental, RUNS times each (default 3). Prints
# the wall time and the CPU time (user + system, then each) of every link
# (quarn alone, with the command line the compiler driver makes) and checks
# that each update stayed in place and that the program prints what the
# changed source says.
set -euo pipefail
bin=$(cd "${1:?usage: incremental_update_bench.sh BIN_DIR [UNITS]}" && pwd)
units=${2:-2000}
runs=${RUNS:-3}
jobs=${JOBS:-4}
funcs=${FUNCS:-16}
work=$(mktemp -d "${TMPDIR:-/tmp}/quarn-incr-bench.XXXXXX")
[ -n "${KEEP:-}" ] && echo "work in $work" || trap 'rm -rf "$work"' EXIT
cd "$work"

# Unit K: a few functions, data and strings; unit_K_entry is what main calls.
make_unit() {
  local k=$1 bump=$2
  cat > "u$k.c" <<C
#include <string.h>
static int table_$k[64] = { $k, 1, 2, 3 };
static const char *name_$k = "unit $k";
static int helper_$k(int x) { return x * 3 + table_$k[x & 63]; }
static int mix_$k(int x) { int s = 0; for (int i = 0; i < 8; ++i) s += helper_$k(x + i); return s; }
int unit_${k}_value = $k;
C
  local j
  for ((j = 0; j < funcs; ++j)); do
    echo "int unit_${k}_f$j(int x) { return mix_$k(x ^ $j) + table_$k[($j + x) & 63] * $j; }"
  done >> "u$k.c"
  echo "int unit_${k}_entry(int x) { return mix_$k(x) + (int)strlen(name_$k) + $bump; }" >> "u$k.c"
}
for ((k = 0; k < units; ++k)); do make_unit "$k" 0; done
{
  echo '#include <stdio.h>'
  for ((k = 0; k < units; ++k)); do echo "int unit_${k}_entry(int);"; done
  echo 'int main(void) { long sum = 0;'
  for ((k = 0; k < units; ++k)); do echo "  sum += unit_${k}_entry($k);"; done
  echo '  printf("sum %ld\n", sum); return 0; }'
} > main.c
read -r -a extra <<< "${CFLAGS_EXTRA:-}"
cflags=(-O1 -fno-pic -fno-asynchronous-unwind-tables "${extra[@]}")
objects=(main.o)
for ((k = 0; k < units; ++k)); do objects+=("u$k.o"); done
printf '%s\n' main "${objects[@]%.o}" | sed 1d | xargs -P "$jobs" -I{} clang "${cflags[@]}" -c {}.c -o {}.o
clang "${cflags[@]}" -c main.c -o main.o

# The quarn command line the compiler driver makes for MODE.
words() {
  clang -### -no-pie --ld-path="$bin/quarn" -Wl,"$1",-z,norelro ${LINK_FLAGS:-} "${objects[@]}" \
    -o prog 2>&1 \
    | tail -n 1
}
TIMEFORMAT='%R %U %S'
timed() {
  local t
  t=$( { time eval "$1" > link.log 2>&1; } 2>&1 )
  echo "$t"
}
# WALL USER SYS: the line's times, CPU as user + system first.
times_of() {
  python3 -c "import sys; w, u, s = map(float, sys.argv[1:]); \
print('wall %.3fs cpu %.3fs (user %.3fs sys %.3fs)' % (w, u + s, u, s))" "$@"
}

full=$(words --incremental-full)
incr=$(words --incremental)
mid=$((units / 2))
echo "units $units, objects $((units + 1))"
for ((r = 1; r <= runs; ++r)); do
  rm -f prog
  read -r wall user sys <<< "$(timed "$full")"
  echo "full link      run $r: $(times_of "$wall" "$user" "$sys") size $(stat -c %s prog)"
  expected=$(./prog)
  inode=$(stat -c %i prog)
  make_unit "$mid" "$r"
  clang "${cflags[@]}" -c "u$mid.c" -o "u$mid.o"
  touch -d "+$r minutes" "u$mid.o"
  read -r wall user sys <<< "$(timed "$incr")"
  if grep -q "cannot perform incremental link\|linking with --incremental-full" link.log; then
    echo "update was not in place:"; cat link.log; exit 1
  fi
  [ "$(stat -c %i prog)" = "$inode" ] || { echo "update replaced the file"; exit 1; }
  echo "update (1 obj) run $r: $(times_of "$wall" "$user" "$sys")"
  got=$(./prog)
  want=$(python3 -c "import sys; print('sum %d' % (int(sys.argv[1].split()[1]) + int(sys.argv[2])))" \
           "$expected" "$r")
  [ "$got" = "$want" ] || { echo "updated program printed [$got], expected [$want]"; exit 1; }
  make_unit "$mid" 0
  clang "${cflags[@]}" -c "u$mid.c" -o "u$mid.o"
done
