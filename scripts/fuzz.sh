#!/usr/bin/env bash
# fuzz.sh [BUILD_DIR [SECONDS [TARGET...]]]: builds the fuzz targets in
# BUILD_DIR (default build-fuzz) when they are missing and runs every target
# (or the TARGETs named: object, archive, shared, demangle, attributes,
# ehframe, script, version-script, link-r, link-static, kestrin-script,
# kestrin-archive, and the tools symscan, secsize, lineof, strscan, hdrpatch,
# unmangle) for SECONDS each (default 600), all at
# once at low priority. Each starts from its seed corpus and regression
# inputs and keeps what it finds in BUILD_DIR/fuzz/work/NAME (corpus/, and
# crashes/ for an input that crashed it). Status 1 when any target crashed;
# the last lines of each log are printed.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$src/build-fuzz}
seconds=${2:-600}
shift 2 || shift $#
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(object archive shared demangle attributes ehframe script version-script
  link-r link-static kestrin-script kestrin-archive symscan secsize lineof strscan hdrpatch unmangle)
if [ ! -x "$dir/bin/fuzz_object" ]; then
  bash "$src/scripts/build.sh" "$dir" -DQUARN_FUZZ=ON -DQUARN_BENCHMARKS=OFF
fi
cmake --build "$dir" --target quarn_fuzzers
pids=()
for t in "${targets[@]}"; do
  work=$dir/fuzz/work/$t
  mkdir -p "$work"
  nice -n 10 bash "$src/fuzz/run-fuzzer.sh" "$dir/bin/fuzz_$t" "$seconds" "$work" \
    "$dir/fuzz/corpus/$t-seeds" "$src/fuzz/regressions/$t" > "$dir/fuzz/work/$t.log" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then result=clean; else result=FAILED; status=1; fi
  echo "== $t: $result ($dir/fuzz/work/$t.log)"
  grep -E '^(stat::|#[0-9]+.*DONE|==[0-9]+==ERROR|SUMMARY)' "$dir/fuzz/work/$t.log" | tail -n 6 || true
done
exit $status
