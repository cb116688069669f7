# SPARC relocations that cannot be applied are errors, not silently wrong
# outputs: fields that overflow, a dynamic relocation the dynamic linker
# does not take in output that is not position independent, a TLS call
# sequence without __tls_get_addr, a type only the dynamic linker reads;
# and relocations in sections that get no dynamic relocation (the
# debugging information of a shared object) are written.
source "$QUARN_E2E_LIB"
require_dirs /usr/sparc64-linux-gnu

T=sparc64-linux-gnu

# Overflows: a 22-bit branch displacement and a 16-bit datum.
write_file overflow.s <<'S'
  .text
  .globl _start
_start:
  ba far_away
  nop
  .data
  .half big_value
S
compile_for $T overflow.o overflow.s -fintegrated-as
run_capture link "$QUARN" -static -o overflow overflow.o --defsym far_away=0x40000000 \
  --defsym big_value=0x12345
expect_eq "overflow status" 1 "$link_status"
expect_contains "branch overflow" "overflow.o(.text+0x0): error: relocation overflow: reference to 'far_away'" "$link_err"
expect_contains "data overflow" "overflow.o(.data+0x0): error: relocation overflow: reference to 'big_value'" "$link_err"
[ ! -e overflow ] || fail "an output was left behind"
# In range, the same link works.
run_capture link "$QUARN" -static -o overflow overflow.o --defsym far_away=0x100100 \
  --defsym big_value=0x1234
expect_eq "in-range status: $link_err" 0 "$link_status"

# 32-bit data and a 32-bit displacement in 64-bit output, 8 GiB away.
write_file wide.s <<'S'
  .text
  .globl _start
_start:
  nop
  .data
  .word far_data
  .word far_data - .
S
compile_for $T wide.o wide.s -fintegrated-as
run_capture link "$QUARN" -static -o wide wide.o --defsym far_data=0x200000000
expect_eq "32-bit fields status" 1 "$link_status"
expect_contains "32-bit datum" "wide.o(.data+0x0): error: relocation overflow: reference to 'far_data'" "$link_err"
expect_contains "32-bit displacement" "wide.o(.data+0x4): error: relocation overflow: reference to 'far_data'" "$link_err"

# A PC-relative reference to shared data from a program, with copy
# relocations turned off.
write_file shared.c <<'C'
int shared_var = 1;
C
write_file pc.s <<'S'
  .text
  .globl _start
_start:
  sethi %pc22(shared_var), %g1
  or %g1, %pc10(shared_var), %g1
S
compile_for $T shared.o shared.c -fintegrated-as -fPIC
compile_for $T pc.o pc.s -fintegrated-as
run_capture link "$QUARN" -shared -o libshared.so shared.o
expect_eq "shared link: $link_err" 0 "$link_status"
run_capture link "$QUARN" -o pc pc.o libshared.so -z nocopyreloc
expect_eq "nocopyreloc status" 1 "$link_status"
expect_contains "non-PIC report" "pc.o: requires unsupported dynamic reloc 17; recompile with -fPIC" "$link_err"

# A general-dynamic access whose object does not name __tls_get_addr.
write_file gd.c <<'C'
extern __thread int tv;
int get(void) { return tv; }
C
compile_for $T gd.o gd.c -fintegrated-as -fPIC -O1
off=$(grep -obUa "__tls_get_addr" gd.o | awk -F: 'NR == 1 { print $1 }')
printf 'X' | dd of=gd.o bs=1 seek=$((off + 13)) conv=notrunc status=none
run_capture link "$QUARN" -shared -o gd.so gd.o
expect_eq "missing __tls_get_addr status" 1 "$link_status"
expect_contains "missing __tls_get_addr" "gd.o: TLS call sequence needs __tls_get_addr" "$link_err"

# Types only the dynamic linker reads are refused in an object, against a
# global symbol as against a local one.
write_file dynonly.s <<'S'
  .text
  .globl _start
_start:
  nop
  .reloc 0, R_SPARC_TLS_TPOFF64, _start
  .reloc 0, R_SPARC_COPY, .Lhere
.Lhere:
  nop
S
compile_for $T dynonly.o dynonly.s -fintegrated-as
run_capture link "$QUARN" -o dynonly dynonly.o
expect_clean_failure "dynamic-only types" link "unexpected reloc 79 in object file" dynonly
expect_contains "dynamic-only type, local symbol" "unexpected reloc 19 in object file" "$link_err"

# Debugging information of a shared object is relocated.
write_file lib.c <<'C'
#include <stdio.h>
void lib_say(const char* s) { printf("lib says %s\n", s); }
C
compile_for $T lib.o lib.c -fintegrated-as -fPIC -g -O1
run_capture link "$QUARN" -shared -o lib.so lib.o
expect_eq "debug link: $link_err" 0 "$link_status"
addr=$(llvm-readelf --dyn-syms --wide lib.so | awk '$8 == "lib_say" { print $2 }')
capture found llvm-dwarfdump --lookup=0x$addr lib.so
expect_contains "function found by address" 'DW_AT_name	("lib_say")' "$found"
expect_contains "line found by address" "Line info: file 'lib.c', line 2" "$found"

# A REL relocation section (R_SPARC_32, R_SPARC_64) is an ordinary error.
expect_rel_section_refused 32 big 2 3
expect_rel_section_refused 64 big 43 54
