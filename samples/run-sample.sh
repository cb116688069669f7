#!/usr/bin/env bash
# run-sample.sh BIN_DIR: the main job. Shows the linker's banner and help,
# the furthest step that works until quarn links programs.
set -euo pipefail
bin=${1:?usage: run-sample.sh BIN_DIR}
"$bin/quarn" --version
"$bin/quarn" --help | sed -n 1,20p
