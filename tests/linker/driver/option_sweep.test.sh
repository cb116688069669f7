# A part of the option sweep (scripts/option-sweep.sh runs every option of
# --help): the options whose links once ended in an internal error, the
# incremental update that cannot be made, collection and folding, and the
# output kinds, each on the C and the C++ program with -Map, --cref,
# --print-symbol-counts, --stats and --trace. Every case must link a program that runs or stop with an
# ordinary message.
source "$QUARN_E2E_LIB"

cases=(
  # Link map lines of commons (the C program has one) and of debug
  # sections sized after relocation.
  "-Map -" "--compress-debug-sections=zlib --strip-debug-non-line" "--sort-common=ascending"
  # Images that are not paged; BE8 asked of a little-endian link.
  "-n" "-N" "--be8"
  # Segments placed by address.
  "--section-start \.text=0x20000" "--section-start \.bss static" "--section-start \.got"
  # An update demanded of an output that has no incremental data, and a
  # plugin that does not exist.
  "--incremental-update -z norelro" "--plugin .*"
  # Collection and folding, in programs and a shared object.
  "--gc-sections" "--icf=safe" "--icf=all --print-icf-sections" "--gc-sections static"
  "-Bsymbolic --gc-sections"
  # Features that read debug information.
  "--gdb-index" "--detect-odr-violations"
  # Output kinds.
  "-r" "-shared" "-static" "--oformat=binary bare" "-z norelro" "--emit-relocs"
)
filter=$(IFS='|'; echo "${cases[*]}")
run_capture sweep env SWEEP_SHOW_ERRORS=1 bash "$QUARN_SOURCE_DIR/scripts/option-sweep.sh" -j 4 \
  -f "$filter" "$QUARN_BIN_DIR"
expect_eq "sweep status ($(grep '^FAIL' <<< "$sweep_out"; echo "$sweep_err"))" 0 "$sweep_status"

summary=$(tail -n 1 <<< "$sweep_out")
read -r _ _ ran _ _ _ errors _ <<< "$summary"
expect_eq "cases run (${summary})" 48 "$((ran + errors))"

# The ordinary errors are the expected ones.
for program in c cxx; do
  for option in --incremental-update; do
    expect_contains "$option on $program" "restart link with --incremental-full" \
      "$(grep "^error $program $option" <<< "$sweep_out")"
  done
  expect_contains "--plugin on $program" "could not load plugin library" \
    "$(grep "^error $program --plugin" <<< "$sweep_out")"
  expect_contains "--be8 on $program" "BE8 images only valid in big-endian mode." \
    "$(grep "^error $program --be8" <<< "$sweep_out")"
  expect_contains "--section-start .got on $program" "cannot load the program headers" \
    "$(grep "^error $program --section-start .got" <<< "$sweep_out")"
done
expect_eq "other ordinary errors" "" \
  "$(grep '^error' <<< "$sweep_out" | grep -v -e 'restart link with --incremental-full' -e 'BE8 images' \
       -e 'could not load plugin library' \
       -e 'cannot load the program headers' -e '__ehdr_start')"
