#!/usr/bin/env bash
# powerpc_far_calls_bench.sh BIN_DIR [FUNCTIONS]: links a generated ppc64le
# program of FUNCTIONS functions (default 2000) in 20 C units, each function
# calling three others, against the Debian ppc64le C library with quarn and
# with ld.lld: once as it is and once with GAP_MIB MiB of code (default 4)
# between each pair of units, which makes most calls too far for a direct
# branch. Prints the median wall time of each link (RUNS runs, default 3),
# the number of long-branch stubs quarn made, and checks that every output
# prints the same line under qemu-ppc64le. Run by hand; not part of the tests.
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"
bin=$(cd "${1:?usage: powerpc_far_calls_bench.sh BIN_DIR [FUNCTIONS]}" && pwd)
functions=${2:-2000}
runs=${RUNS:-3}
gap_mib=${GAP_MIB:-4}
triple=powerpc64le-linux-gnu
sysroot=/usr/$triple
gcc=$(ls -d /usr/lib/gcc-cross/$triple/* | sort -V | tail -n 1)
work=$(mktemp -d "${TMPDIR:-/tmp}/quarn-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

units=20
per_unit=$((functions / units))
awk -v n="$functions" -v per="$per_unit" -v units="$units" 'BEGIN {
  srand(1)
  for (u = 0; u < units; ++u) {
    file = "unit" u ".c"
    for (i = 0; i < n; ++i) printf "int f_%d(int);\n", i > file
    for (i = u * per; i < (u + 1) * per; ++i) {
      a = int(rand() * n); b = int(rand() * n); c = int(rand() * n)
      printf "int f_%d(int d) { return d <= 0 ? %d : (f_%d(d - 1) + f_%d(d - 1) + f_%d(d - 1)) %% 100003; }\n",
             i, i, a, b, c > file
    }
    close(file)
  }
}'
cat > main.c <<'C'
#include <stdio.h>
int f_0(int);
int main(void) { printf("sum %d\n", f_0(6)); return 0; }
C
printf '  .section .text.gap,"ax",@progbits\n  .space %d*1024*1024\n' "$gap_mib" > gap.s
clang --target=$triple -c gap.s -o gap.o
objects=(main.o)
gapped=(main.o)
clang --target=$triple -O2 -c main.c -o main.o
for ((u = 0; u < units; ++u)); do
  clang --target=$triple -O2 -c "unit$u.c" -o "unit$u.o"
  # Each gap is a copy of its own: one object is not linked twice.
  cp gap.o "gap$u.o"
  objects+=("unit$u.o")
  gapped+=("gap$u.o" "unit$u.o")
done

link_with() {
  local linker=$1 out=$2
  shift 2
  "$linker" --dynamic-linker /lib64/ld64.so.2 -o "$out" "$sysroot/lib/crt1.o" \
    "$sysroot/lib/crti.o" "$gcc/crtbegin.o" "$@" -L"$sysroot/lib" -L"$gcc" -lc \
    "$gcc/crtend.o" "$sysroot/lib/crtn.o"
}

expected=
for form in near far; do
  if [ $form = near ]; then set -- "${objects[@]}"; else set -- "${gapped[@]}"; fi
  for linker in "$bin/quarn" ld.lld; do
    name=$(basename "$linker")
    times=()
    for ((r = 0; r < runs; ++r)); do
      times+=("$(ms link_with "$linker" "$name-$form" "$@")")
    done
    out=$(qemu-ppc64le -L "$sysroot" "./$name-$form")
    [ -z "$expected" ] && expected=$out
    [ "$out" = "$expected" ] || { echo "$name $form printed [$out], not [$expected]" >&2; exit 1; }
    printf '%-6s %-5s %6d ms\n' "$name" "$form" "$(printf '%s\n' "${times[@]}" | median)"
  done
  stubs=$(llvm-readelf -s --wide "quarn-$form" | grep -c '\.long_branch\.' || true)
  printf '%-12s %d long-branch stubs\n' "$form:" "$stubs"
done
