# Start-up and the ways out: banners, no inputs, response files, statuses.
source "$QUARN_E2E_LIB"

banner="Norv quarn (Norv Kelvane 2.34.0.20200220) 1.16"

# --version prints the long banner and ends at once with status 0.
run_capture r "$QUARN" --version
expect_eq "--version status" 0 "$r_status"
expect_eq "--version first line" "$banner" "$(head -n 1 <<< "$r_out")"
[ "$(wc -l <<< "$r_out")" -gt 1 ] || fail "--version printed no notices"

# -v and -V without inputs print the short banner and exit 0; -v shows only the line.
run_capture r "$QUARN" -v
expect_eq "-v status" 0 "$r_status"
expect_eq "-v output" "$banner" "$r_out"
run_capture r "$QUARN" -V
expect_eq "-V status" 0 "$r_status"
expect_eq "-V first line" "$banner" "$(head -n 1 <<< "$r_out")"

# No inputs and nothing to print: the fatal error, status 1.
run_capture r "$QUARN"
expect_eq "no inputs status" 1 "$r_status"
expect_eq "no inputs message" "$QUARN: fatal error: no input files" "$r_err"
run_capture r "$QUARN" -o out
expect_eq "no inputs with options status" 1 "$r_status"
expect_eq "no inputs with options" "$QUARN: fatal error: no input files" "$r_err"

# Response files expand in place, nested and quoted.
printf -- "--version\n" > inner.rsp
printf -- "'@inner.rsp'\n" > outer.rsp
run_capture r "$QUARN" @outer.rsp
expect_eq "nested response file status" 0 "$r_status"
expect_eq "nested response file banner" "$banner" "$(head -n 1 <<< "$r_out")"
