# Target names through quarn: the -V lists and --print-output-format.
source "$QUARN_E2E_LIB"

# -V lists the selectors newest first, each NaCl name after its plain one.
run_capture r "$QUARN" -V
expect_eq "-V status" 0 "$r_status"
targets=$(sed -n '/Supported targets:/,/Supported emulations:/p' <<< "$r_out" | sed '1d;$d' | tr -d ' ')
emulations=$(sed -n '/Supported emulations:/,$p' <<< "$r_out" | sed '1d' | tr -d ' ')
expect_contains "-V targets" "$(printf 'elf32-bigarm\nelf32-bigarm-nacl\nelf32-littlearm\nelf32-littlearm-nacl')" "$targets"
expect_contains "-V emulations" "$(printf 'armelfb\narmelfb_nacl\narmelf\narmelf_nacl')" "$emulations"

# A format named with --oformat prints as given.
run_capture r "$QUARN" --oformat elf32-bigarm --print-output-format
expect_eq "--oformat elf32-bigarm" "elf32-bigarm" "$r_out"

# An unknown one is an error and prints nothing.
run_capture r "$QUARN" --oformat elf32-nope --print-output-format
expect_eq "unknown format output" "" "$r_out"
expect_eq "unknown format message" "$QUARN: error: unrecognized output format elf32-nope" "$r_err"
expect_eq "unknown format status" 1 "$r_status"

# Without inputs the default target answers, or the big-endian one with -EB.
run_capture r "$QUARN" --print-output-format
expect_eq "default format" "elf32-littlearm" "$r_out"
run_capture r "$QUARN" -EB --print-output-format
expect_eq "-EB format" "elf32-bigarm" "$r_out"
