#!/usr/bin/env bash
# mips_got_bench.sh BIN_DIR [SYMBOLS]: links o32 shared objects whose GOT
# holds SYMBOLS/4, SYMBOLS/2 and SYMBOLS words (default 100000) with quarn,
# RUNS times each, and prints the median wall time per size and the time
# per thousand GOT words, which stays flat when GOT assignment is linear.
# The objects come from generated assembly: 10000 symbols each, every one
# reached through a GOT16 of its own; one in fifty is exported (global GOT
# area, dynamic symbol order), the others are hidden (local GOT words). So
# many words need a multi-GOT lay-out. Run by hand; not part of the tests.
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"
bin=$(cd "${1:?usage: mips_got_bench.sh BIN_DIR [SYMBOLS]}" && pwd)
total=${2:-100000}
runs=${RUNS:-5}
work=$(mktemp -d "${TMPDIR:-/tmp}/quarn-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

per_object=10000
make_object() {
  local n=$1 first=$2 count=$3 i
  {
    echo "  .abicalls"
    echo "  .text"
    echo "  .globl f_$n"
    echo "  .ent f_$n"
    echo "f_$n:"
    for ((i = first; i < first + count; ++i)); do
      echo "  lw \$2, %got(v_$i)(\$gp)"
    done
    echo "  jr \$ra"
    echo "  .end f_$n"
    echo "  .data"
    for ((i = first; i < first + count; ++i)); do
      if ((i % 50 != 0)); then
        echo "  .hidden v_$i"
      fi
      echo "  .globl v_$i"
      echo "v_$i: .word $i"
    done
  } > "part$n.s"
  clang --target=mipsel-linux-gnu -c "part$n.s" -o "part$n.o"
}

objects=()
for ((n = 0; n * per_object < total; ++n)); do
  make_object "$n" $((n * per_object)) "$per_object"
  objects+=("part$n.o")
done

for words in $((total / 4)) $((total / 2)) "$total"; do
  count=$(((words + per_object - 1) / per_object))
  times=()
  for ((r = 0; r < runs; ++r)); do
    times+=("$(ms "$bin/quarn" -shared -o "lib$words.so" "${objects[@]:0:$count}")")
  done
  median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")
  printf '%7d GOT words: %6d ms, %s ms per thousand words\n' "$words" "$median" \
    "$(awk -v t="$median" -v w="$words" 'BEGIN { printf "%.2f", t * 1000 / w }')"
done
