# bench_lib.sh: shell helpers shared by the link benchmarks; source it.

# ms COMMAND [ARGS...]: wall time of one run in milliseconds (stdout dropped);
# returns the command's status.
ms() {
  local start end rc=0
  start=$(date +%s%N)
  "$@" > /dev/null || rc=$?
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
  return "$rc"
}

# measure ERRFILE COMMAND [ARGS...]: runs the command once, its stderr to
# ERRFILE, and prints "MS KIB STATUS CPU_MS": wall time in milliseconds, peak
# resident memory in KiB, exit status (128+N for signal N) and user+system
# time in milliseconds (KiB and CPU_MS are "-" without /usr/bin/time). CPU
# time tells more than wall time on a loaded machine.
measure() {
  local err=$1 start end rc=0 kib=- cpu=- res
  shift
  res=$(mktemp)
  start=$(date +%s%N)
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -f '%M %U %S' -o "$res" "$@" > /dev/null 2> "$err" || rc=$?
  else
    "$@" > /dev/null 2> "$err" || rc=$?
  fi
  end=$(date +%s%N)
  if [ -s "$res" ]; then
    read -r kib cpu < <(tail -n 1 "$res" | awk '{ printf "%d %d\n", $1, ($2 + $3) * 1000 }')
  fi
  rm -f "$res"
  echo "$(((end - start) / 1000000)) $kib $rc $cpu"
}

# median: the median of the numbers on stdin, one a line.
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

# ratio A B: A / B with two decimals (0 when B is 0).
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

# peak_kib COMMAND [ARGS...]: peak resident memory of one run in KiB, from
# /usr/bin/time when present, else from the kernel's high-water mark of the
# child as seen by a polling loop (coarser).
peak_kib() {
  if [ -x /usr/bin/time ]; then
    local out
    out=$(mktemp)
    /usr/bin/time -f '%M' -o "$out" "$@" > /dev/null || { rm -f "$out"; return 1; }
    tail -n 1 "$out"
    rm -f "$out"
  else
    "$@" > /dev/null &
    local pid=$! peak=0 hwm
    while kill -0 "$pid" 2> /dev/null; do
      hwm=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status" 2> /dev/null || true)
      [ -n "$hwm" ] && [ "$hwm" -gt "$peak" ] && peak=$hwm
      sleep 0.05
    done
    wait "$pid"
    echo "$peak"
  fi
}
