# The README's main job runs to the end with status 0.
source "$QUARN_E2E_LIB"

run_capture r bash "$QUARN_SOURCE_DIR/samples/run-sample.sh" "$QUARN_BIN_DIR"
expect_eq "main job status" 0 "$r_status"
expect_contains "main job banner" "Norv quarn" "$r_out"
expect_contains "sample output" "hello from quarn" "$r_out"
expect_contains "sample status" "exit status 42" "$r_out"
expect_contains "hosted sample sorted" "sorted: from hello links quarn" "$r_out"
expect_contains "hosted sample output" "hello from quarn via quarn" "$r_out"
