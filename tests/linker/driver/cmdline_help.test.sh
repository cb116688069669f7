# --help, --version, -v and -V of quarn.
source "$QUARN_E2E_LIB"

run_capture r "$QUARN" --help a.o --bogus
expect_eq "status of --help" 0 "$r_status"
expect_eq "stderr of --help" "" "$r_err"
expect_eq "first line of --help" "Usage: $QUARN [options] file..." "$(head -n 1 <<< "$r_out")"
# As many option lines as the option table has entries with help text.
write_file count.cc <<'CXX'
#include <cstdio>
#include "tests/linker/core/option_count.h"
int main() { std::printf("%zu", option_count::with_help); }
CXX
clang++ -std=c++17 -fuse-ld=lld -I"$QUARN_SOURCE_DIR" count.cc -o count || fail "clang++ could not compile count.cc"
capture with_help ./count
expect_eq "options listed by --help" "$with_help" "$(grep -c '^  -' <<< "$r_out")"
expect_contains "--help" "  -o FILE, --output FILE      Write the output to FILE" "$r_out"
expect_contains "--help" "  -z now                      " "$r_out"
expect_contains "--help" "$QUARN: supported targets:" "$r_out"
expect_contains "--help" "$QUARN: supported emulations:" "$r_out"
expect_contains "--help" "Report bugs to " "$(tail -n 1 <<< "$r_out")"

banner="Norv quarn (Norv Kelvane 2.34.0.20200220) 1.16"

run_capture r "$QUARN" --version --bogus
expect_eq "status of --version" 0 "$r_status"
expect_eq "first line of --version" "$banner" "$(head -n 1 <<< "$r_out")"
[ "$(wc -l <<< "$r_out")" -gt 1 ] || fail "--version prints only the version line"

# -v prints the version line and the link goes on: without inputs it ends
# quietly with status 0.
run_capture r "$QUARN" -v
expect_eq "status of -v" 0 "$r_status"
expect_eq "output of -v" "$banner" "$r_out"

# Parsing goes on after -v, so a later unknown option is still reported.
run_capture r "$QUARN" -v --bogus
expect_eq "status of -v --bogus" 1 "$r_status"
expect_eq "output of -v --bogus" "$banner" "$r_out"

run_capture r "$QUARN" -V
expect_eq "status of -V" 0 "$r_status"
expect_eq "first line of -V" "$banner" "$(head -n 1 <<< "$r_out")"
expect_contains "-V" "  Supported targets:" "$r_out"
expect_contains "-V" "  Supported emulations:" "$r_out"
