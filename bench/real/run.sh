#!/usr/bin/env bash
# run.sh BIN_DIR [WORKDIR]: links each workload that prepare.sh made in
# WORKDIR (default /work/realbench-data) with quarn and with ld.lld from the
# same response file, alternating, on one thread (quarn's default, ld.lld
# --threads=1) and on all threads (quarn --threads, ld.lld's default). Prints
# per workload and mode the medians over RUNS links (default 5) of wall time
# and of CPU time (user+system) with the ratios quarn/ld.lld, and of peak
# memory; also the load average before and after; runs every output through
# the workload's check.sh (under qemu-arm or qemu-i386, or natively, as
# prepare.sh's ARCH chose; WORKDIR /work/realbench-data-x86_64 or
# /work/realbench-data-i386 for the others); and reports whether quarn's
# threaded outputs are byte-identical to its single-threaded one (over the
# timed links and IDENT_RUNS more, default 3; the first that differs is kept as
# out/quarn-all-differs) and whether its single-threaded outputs agree. A
# failing quarn link is reported with the command that repeats it and does not
# stop the run. Outputs stay in WORKDIR/NAME/out.
# WORKLOADS picks workloads (default: all). EXTRA_FLAGS are given to both
# linkers on every link (for example "--gc-sections" or "--icf=all"); their
# outputs then stay in WORKDIR/NAME/out-FLAGS, so that runs with different
# flags do not overwrite each other. Exits non-zero if a link failed, an
# output failed its check or threaded outputs differed.
set -uo pipefail
source "$(dirname "$0")/../bench_lib.sh"
bin=$(cd "${1:?usage: run.sh BIN_DIR [WORKDIR]}" && pwd)
work=$(cd "${2:-/work/realbench-data}" && pwd)
runs=${RUNS:-5}
ident_runs=${IDENT_RUNS:-3}
quarn=$bin/quarn
read -r -a extra <<< "${EXTRA_FLAGS:-}"
out_name=out
((${#extra[@]})) && out_name=out$(printf '%s' "${extra[*]}" | tr -c 'A-Za-z0-9=.,' '-' | tr -s '-')
[ -x "$quarn" ] || { echo "run.sh: no $quarn" >&2; exit 2; }
if [ -n "${WORKLOADS:-}" ]; then
  workloads=($WORKLOADS)
else
  workloads=()
  for d in "$work"/*/; do [ -f "$d/link.rsp" ] && workloads+=("$(basename "$d")"); done
fi
((${#workloads[@]})) || { echo "run.sh: no workloads in $work; run prepare.sh first" >&2; exit 2; }

load0=$(cut -d' ' -f1-3 /proc/loadavg)
status=0
problems=()
declare -A times_seen
# note MESSAGE: records a problem for the summary; repeats are counted.
note() {
  status=1
  if [ -z "${times_seen[$*]:-}" ]; then problems+=("$*"); times_seen[$*]=1
  else times_seen[$*]=$((times_seen[$*] + 1)); fi
}

# Section header lines of llvm-readelf -S --wide, hex fields decoded (mawk has
# no strtonum): prints "NAME TYPE OFFSET SIZE FLAGS" a section.
sections() {
  llvm-readelf -S --wide "$1" | awk '
    function hex(s,   i, n) {
      n = 0; s = tolower(s)
      for (i = 1; i <= length(s); i++) n = n * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1
      return n
    }
    /^ *\[ *[0-9]+\]/ {
      sub(/^ *\[ *[0-9]+\] */, "")
      if ($1 == "NULL") next
      flags = ($7 ~ /^[0-9]+$/) ? "" : $7
      printf "%s %s %d %d %s\n", $1, $2, hex($4), hex($5), flags
    }'
}

# section_at FILE OFFSET: the section of FILE whose contents hold OFFSET.
section_at() {
  sections "$1" | awk -v off="$2" '
    $2 != "NOBITS" && off >= $3 && off < $3 + $4 { print $1; found = 1; exit }
    END { if (!found) print "(headers or padding)" }'
}

# text_mib FILE: size of the output's executable sections in MiB.
text_mib() { sections "$1" | awk '$5 ~ /X/ { t += $4 } END { printf "%.1f", t / 1048576 }'; }

row() { printf '%-5s %-7s %9s %9s %6s %9s %9s %6s %10s %10s\n' "$@"; }
((${#extra[@]})) && echo "both linkers given: ${extra[*]} (outputs in NAME/$out_name)"
row work threads "quarn ms" "lld ms" ratio "quarn cpu" "lld cpu" ratio "quarn KiB" "lld KiB"
for w in "${workloads[@]}"; do
  dir=$work/$w
  out=$dir/$out_name
  mkdir -p "$out"
  cd "$dir"
  repro() { echo "cd $dir && $quarn ${extra[*]:+${extra[*]} }${*:+$* }-o $out_name/repro @link.rsp"; }
  rm -f "$out"/quarn-* "$out"/lld-* "$out"/*.tmp
  differ=0 compared=0 qfail=0 single_differ=0

  # compare_threaded OUTPUT: one threaded output against the single-threaded
  # one; the first that differs is kept as out/quarn-all-differs.
  compare_threaded() {
    [ -f "$out/quarn-1" ] || return 0
    compared=$((compared + 1))
    local c byte
    if ! c=$(cmp "$out/quarn-1" "$1" 2>&1); then
      differ=$((differ + 1))
      byte=$(echo "$c" | sed -nE 's/.* byte ([0-9]+),.*/\1/p')
      [ -n "$byte" ] && c="$c, in $(section_at "$1" $((byte - 1)))"
      if [ "$differ" = 1 ]; then
        echo "  $w: threaded output differs from single-threaded: $c" >&2
        cp "$1" "$out/quarn-all-differs"
      fi
    fi
  }

  # quarn_failed MODE STATUS FLAGS...: records a failed quarn link.
  quarn_failed() {
    local mode=$1 rc=$2
    shift 2
    qfail=$((qfail + 1))
    cp "$out/quarn.err" "$out/quarn-$mode-fail.err"
    note "$w: quarn ${*:-(one thread)} failed (status $rc): $(head -c 400 "$out/quarn.err" | tr '\n' ' ')
    repeat: $(repro "$@")"
  }

  for mode in 1 all; do
    if [ "$mode" = 1 ]; then qflags=(); lflags=(--threads=1)
    else qflags=(--threads); lflags=(); fi
    qt=() qm=() qc=() lt=() lm=() lc=()
    for ((r = 0; r < runs; r++)); do
      # Each link writes a new file; the first good one of each mode is kept.
      read -r t m rc c < <(measure "$out/quarn.err" "$quarn" ${extra[@]+"${extra[@]}"} "${qflags[@]}" -o "$out/q.tmp" @link.rsp)
      if [ "$rc" = 0 ]; then
        qt+=("$t") qm+=("$m") qc+=("$c")
        if [ "$mode" = all ]; then compare_threaded "$out/q.tmp"
        elif [ -f "$out/quarn-1" ] && ! cmp -s "$out/quarn-1" "$out/q.tmp"; then
          single_differ=$((single_differ + 1))
        fi
        [ -f "$out/quarn-$mode" ] || mv "$out/q.tmp" "$out/quarn-$mode"
      else
        quarn_failed "$mode" "$rc" "${qflags[@]}"
      fi
      rm -f "$out/q.tmp"
      read -r t m rc c < <(measure "$out/lld.err" ld.lld ${extra[@]+"${extra[@]}"} "${lflags[@]}" -o "$out/l.tmp" @link.rsp)
      if [ "$rc" = 0 ]; then
        lt+=("$t") lm+=("$m") lc+=("$c")
        mv "$out/l.tmp" "$out/lld-$mode"
      else
        note "$w: ld.lld ${lflags[*]} failed (status $rc): $(head -c 300 "$out/lld.err")"
      fi
      rm -f "$out/l.tmp"
    done
    med() { (($#)) && printf '%s\n' "$@" | median || echo -; }
    rat() { [ "$1" != - ] && [ "$2" != - ] && ratio "$1" "$2" || echo -; }
    qmed=$(med "${qt[@]}") lmed=$(med "${lt[@]}") qcpu=$(med "${qc[@]}") lcpu=$(med "${lc[@]}")
    row "$w" "$mode" "$qmed" "$lmed" "$(rat "$qmed" "$lmed")" "$qcpu" "$lcpu" "$(rat "$qcpu" "$lcpu")" \
      "$(med "${qm[@]}")" "$(med "${lm[@]}")"
  done
  ((single_differ)) && note "$w: $single_differ single-threaded quarn outputs differ from the first"

  # More threaded links, for byte identity and for failures that come and go.
  for ((r = 0; r < ident_runs; r++)); do
    if "$quarn" ${extra[@]+"${extra[@]}"} --threads -o "$out/q.tmp" @link.rsp > /dev/null 2> "$out/quarn.err"; then
      compare_threaded "$out/q.tmp"
    else
      quarn_failed all $? --threads
    fi
    rm -f "$out/q.tmp"
  done
  if ((differ)); then
    note "$w: $differ of $compared threaded quarn outputs differ from the single-threaded one
    repeat: $(repro) && mv $out_name/repro $out_name/one && $quarn ${extra[*]:+${extra[*]} }--threads -o $out_name/repro @link.rsp && cmp $out_name/one $out_name/repro"
  fi

  # Every output runs.
  checked=()
  for o in quarn-1 quarn-all lld-1 lld-all; do
    [ -f "$out/$o" ] || continue
    if ./check.sh "$out/$o" > "$out/check.log" 2>&1; then checked+=("$o ok")
    else checked+=("$o FAILS"); note "$w: $o fails its check: $(tail -n 3 "$out/check.log" | tr '\n' ' ')"; fi
  done
  ident=none
  ((compared)) && ident="$((compared - differ))/$compared identical"
  sizes=""
  [ -f "$out/quarn-1" ] && sizes="quarn $(du -m "$out/quarn-1" | cut -f1) MiB (code $(text_mib "$out/quarn-1") MiB)"
  [ -f "$out/lld-1" ] && sizes="$sizes, ld.lld $(du -m "$out/lld-1" | cut -f1) MiB (code $(text_mib "$out/lld-1") MiB)"
  echo "       $w: outputs ${sizes#, }; checks: $(IFS=,; echo "${checked[*]}"); threaded vs one thread: $ident; quarn failures: $qfail"
done

echo "load average before: $load0; after: $(cut -d' ' -f1-3 /proc/loadavg)"
if ((${#problems[@]})); then
  echo
  echo "problems:"
  for p in "${problems[@]}"; do
    n=${times_seen[$p]}
    if [ "$n" -gt 1 ]; then echo "  ($n times) $p"; else echo "  $p"; fi
  done
fi
exit "$status"
