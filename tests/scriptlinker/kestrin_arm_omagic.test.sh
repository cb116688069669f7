# kestrin -N (omagic): code and data in one writable, executable segment
# that is not page-aligned; the static ARM program runs as quarn's does.
source "$QUARN_E2E_LIB"
source "$QUARN_SOURCE_DIR/tests/scriptlinker/kestrin-arm-common.sh"

write_file omagic.c <<'SRC'
#include <stdio.h>
int counter = 41;
static char zeros[64];
static __thread int per_thread = 2;
int main(void) {
  counter++;
  printf("omagic %d %d %d\n", counter, zeros[5], per_thread);
  return 5;
}
SRC
compile_arm omagic.o omagic.c
link_both omagic clang -static -Wl,-N omagic.o
same_behaviour omagic "omagic 42 0 2" 5
capture headers llvm-readelf -l -W omagic.k
loads=$(grep -c ' LOAD ' <<< "$headers")
expect_eq "one loadable segment" 1 "$loads"
load=$(grep ' LOAD ' <<< "$headers")
expect_contains "readable, writable and executable" " RWE " "$load"
align=$(awk '{ print $NF }' <<< "$load")
[ $((align)) -lt 4096 ] || fail "the segment is page-aligned ($align)"
