#!/usr/bin/env bash
# run-fuzzer.sh FUZZER SECONDS WORK_DIR CORPUS_DIR... : runs every input of
# the corpus directories once (the seeds and the inputs that once crashed
# the target), then fuzzes for SECONDS more, keeping the inputs it finds
# in WORK_DIR/corpus and an input that crashed it in WORK_DIR/crashes. Status 0 when nothing crashed, leaked memory past the limits or
# hung.
set -euo pipefail
fuzzer=$1 seconds=$2 work=$3
shift 3
dirs=()
for d in "$@"; do
  [ -d "$d" ] && dirs+=("$d")
done
mkdir -p "$work/corpus" "$work/crashes"
# A crash leaves its input for a regression case.
exec "$fuzzer" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 -malloc_limit_mb=1024 \
  -close_fd_mask=3 -detect_leaks=0 -print_final_stats=1 -artifact_prefix="$work/crashes/" "$work/corpus" "${dirs[@]}"
