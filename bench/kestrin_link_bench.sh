#!/usr/bin/env bash
# kestrin_link_bench.sh BIN_DIR [WORKLOAD_DIR]: links a workload (a
# directory holding link.rsp, by default /work/realbench-data/git) with
# kestrin and with single-threaded quarn, alternating, RUNS times each (5),
# and prints the median wall and processor (user+system) times of each and
# kestrin's ratio to quarn. The outputs go to a temporary directory; when
# the workload has a check.sh, both outputs must pass it. On a loaded
# machine compare the processor times.
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"
bin=$(cd "${1:?usage: kestrin_link_bench.sh BIN_DIR [WORKLOAD_DIR]}" && pwd)
workload=$(cd "${2:-/work/realbench-data/git}" && pwd)
runs=${RUNS:-5}
[ -f "$workload/link.rsp" ] || { echo "no link.rsp in $workload" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/kestrin-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The response file may name inputs relative to the workload.
cd "$workload"

kw=() kc=() qw=() qc=()
for ((r = 0; r < runs; r++)); do
  read -r w _ rc c < <(measure "$work/kestrin.err" "$bin/kestrin" -o "$work/out-kestrin" @link.rsp)
  [ "$rc" = 0 ] || { cat "$work/kestrin.err" >&2; echo "kestrin failed ($rc)" >&2; exit 1; }
  kw+=("$w") kc+=("$c")
  read -r w _ rc c < <(measure "$work/quarn.err" "$bin/quarn" --no-threads -o "$work/out-quarn" @link.rsp)
  [ "$rc" = 0 ] || { cat "$work/quarn.err" >&2; echo "quarn failed ($rc)" >&2; exit 1; }
  qw+=("$w") qc+=("$c")
done
kwm=$(printf '%s\n' "${kw[@]}" | median)
qwm=$(printf '%s\n' "${qw[@]}" | median)
echo "wall: kestrin ${kwm} ms quarn ${qwm} ms ratio $(ratio "$kwm" "$qwm")"
if [ "${kc[0]}" != - ]; then
  kcm=$(printf '%s\n' "${kc[@]}" | median)
  qcm=$(printf '%s\n' "${qc[@]}" | median)
  echo "cpu:  kestrin ${kcm} ms quarn ${qcm} ms ratio $(ratio "$kcm" "$qcm")"
fi
echo "load: $(cut -d ' ' -f 1-3 /proc/loadavg)"

if [ -x "$workload/check.sh" ]; then
  for out in out-kestrin out-quarn; do
    "$workload/check.sh" "$work/$out" > /dev/null || { echo "$out fails check.sh" >&2; exit 1; }
  done
  echo "both outputs pass check.sh"
fi
