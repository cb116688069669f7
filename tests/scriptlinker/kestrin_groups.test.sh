# COMDAT groups through a relocatable link: kestrin keeps one copy of a
# group and writes it as a group again (its section first, the members
# and their relocation sections marked), so that a later link still drops
# other copies of it; the program built from the output runs.
source "$QUARN_E2E_LIB"

PATH="$QUARN_BIN_DIR:$PATH"

for unit in a b c; do
  write_file $unit.cc <<SRC
inline int shared_fn(int x) { return x * 3; }
extern "C" int use_$unit(int x) { return shared_fn(x) + 1; }
SRC
  compile_arm $unit.o $unit.cc -O0
done
write_file main.c <<'SRC'
int use_a(int), use_b(int), use_c(int);
int main(void) { return use_a(4) + use_b(5) + use_c(6) - 48; }
SRC
compile_arm main.o main.c

# count_copies FILE: how many sections of FILE hold shared_fn's code.
count_copies() {
  local sections
  sections=$(llvm-readelf -S "$1") || fail "cannot read $1"
  grep -c ' \.text\._Z9shared_fni ' <<< "$sections" || true
}

run_capture rel kestrin -r a.o b.o -o ab.o
expect_eq "-r status" "0" "$rel_status"
expect_eq "one copy kept" "1" "$(count_copies ab.o)"
capture groups llvm-readelf -g ab.o
expect_contains "the group is written" "COMDAT group section [    1] \`.group' [_Z9shared_fni] contains 3 sections:" "$groups"
# Member indexes depend on what else the output holds; the names and their
# order do not.
members=$(sed -E 's/^ *\[ *[0-9]+\] +//' <<< "$groups")
expect_contains "its members" ".text._Z9shared_fni
.ARM.exidx.text._Z9shared_fni
.rel.ARM.exidx.text._Z9shared_fni" "$members"
capture headers llvm-readelf -S ab.o
text_header=$(grep ' \.text\._Z9shared_fni ' <<< "$headers" || true)
expect_contains "members are marked" " AXG" "$text_header"

# A later link meets the group again in c.o and keeps one copy: kestrin
# re-linking its own output, and quarn.
run_capture again kestrin -r ab.o c.o -o abc.o
expect_eq "re-link status" "0" "$again_status"
expect_eq "kestrin drops the later copy" "1" "$(count_copies abc.o)"
run_capture qrel "$QUARN" -r c.o ab.o -o cab.o
expect_eq "quarn -r status" "0" "$qrel_status"
expect_eq "quarn drops the later copy" "1" "$(count_copies cab.o)"

# The program runs.
run_capture link clang --target=$ARM_TRIPLE -mfloat-abi=hard --ld-path="$QUARN" main.o abc.o -o prog
expect_eq "quarn links it" "0" "$link_status"
run_capture run run_arm ./prog
expect_eq "the program runs" "0" "$run_status"
