# kestrin's cross-reference table (--cref) and the NOCROSSREFS and
# NOCROSSREFS_TO checks: definitions before commons before references, the
# 50-column layout, demangled names in order, symbols only shared libraries
# know left out, and prohibited references reported with no output left.
source "$QUARN_E2E_LIB"

PATH="$QUARN_BIN_DIR:$PATH"

cat > a.s <<'SRC'
  .text
  .globl start, shared_sym, _Z3fooi
start:
  .word shared_sym
shared_sym:
  .word 0
_Z3fooi:
  .word 0
SRC
cat > b.s <<'SRC'
  .comm shared_sym,4,4
SRC
cat > c.s <<'SRC'
  .data
  .globl a_symbol_whose_name_is_exactly_sixty_characters_long_000000
a_symbol_whose_name_is_exactly_sixty_characters_long_000000:
  .word shared_sym
  .word _Z3fooi
  .word from_lib
SRC
cat > local.s <<'SRC'
  .text
only_local:
  .word 1
SRC
compile_arm a.o a.s
compile_arm b.o b.s
compile_arm c.o c.s
compile_arm local.o local.s
# Two shared libraries: one defines what only the other uses.
printf 'int only_shared(void) { return 1; }\nint from_lib;\n' > d.c
compile_arm d.o d.c -fPIC
quarn -shared -o libd.so d.o || fail "quarn could not link libd.so"
printf 'int only_shared(void);\nint use(void) { return only_shared(); }\n' > u.c
compile_arm u.o u.c -fPIC
quarn -shared -o libu.so u.o libd.so || fail "quarn could not link libu.so"

pad() { printf '%*s' "$1" ''; }

# c.o's data names a shared library's symbol, which needs a dynamic
# relocation kestrin cannot make yet; the table is what is checked here.
run_capture cref kestrin a.o b.o c.o libu.so libd.so -o prog -e start --cref --noinhibit-exec
expect_eq "cref link" 0 "$cref_status"
expect_contains "heading" "
Cross Reference Table

Symbol$(pad 44)File
" "$cref_out"
expect_contains "defined, then common, then referring files" "
shared_sym$(pad 40)a.o
$(pad 50)b.o
$(pad 50)c.o
" "$cref_out"
expect_contains "a 60-character name takes one blank" "
a_symbol_whose_name_is_exactly_sixty_characters_long_000000 c.o
" "$cref_out"
expect_contains "demangled" "
foo(int)$(pad 42)a.o
$(pad 50)c.o
" "$cref_out"
expect_contains "a shared library's definition used by an object" "
from_lib$(pad 42)libd.so
$(pad 50)c.o
" "$cref_out"
expect_not_contains "only shared libraries know it" "only_shared" "$cref_out"
# Sorted by the names as printed.
order=$(grep -oE '^(a_symbol|foo|from_lib|shared_sym|start)' <<< "$cref_out" | tr '\n' ' ')
expect_eq "sorted" "a_symbol foo from_lib shared_sym start " "$order"

# With a map the table goes into it.
run_capture crefmap kestrin a.o b.o c.o libd.so -o prog -e start --cref -Map prog.map
expect_eq "cref into map" "" "$crefmap_out"
expect_contains "table in the map" "Cross Reference Table" "$(cat prog.map)"

run_capture none kestrin local.o -o lonely --cref
expect_eq "no symbols status" 0 "$none_status"
expect_contains "no symbols" "
Cross Reference Table

Symbol$(pad 44)File
No symbols" "$none_out"

# NOCROSSREFS: calls from .text into .data (to a global and to a static
# function) are refused; a reference within .data, and one from .data back
# into .text, differ between the two commands.
cat > x.c <<'SRC'
__attribute__((noinline, section(".data.fn"))) int in_data(int x) { return x + 1; }
static __attribute__((noinline, section(".data.local"))) int local_fn(int x) { return x * 3; }
int data_var = 4;
__attribute__((noinline)) int user(int y) { return in_data(y) + local_fn(y); }
__attribute__((section(".data.ref"))) int* ref_within = &data_var;
__attribute__((section(".data.back"))) int (*ref_back)(int) = user;
void _start(void) { user(data_var); for (;;); }
SRC
compile_arm x.o x.c
cat > both.ld <<'SRC'
NOCROSSREFS(.text .data)
SECTIONS { . = 0x10000; .text : { *(.text*) } .data : { *(.data*) } }
SRC
cat > to.ld <<'SRC'
NOCROSSREFS_TO(.data .text)
SECTIONS { . = 0x10000; .text : { *(.text*) } .data : { *(.data*) } }
SRC
run_capture both kestrin -T both.ld x.o -o both
expect_clean_failure "NOCROSSREFS" both "prohibited cross reference from .text to \`in_data' in .data" both
expect_contains "static callee" "prohibited cross reference from .text to \`local_fn' in .data" "$both_err"
expect_contains "back into .text" "prohibited cross reference from .data to \`user' in .text" "$both_err"
expect_not_contains "within .data" "data_var" "$both_err"
expect_eq "each reference once" 3 "$(grep -c 'prohibited cross reference' <<< "$both_err")"

run_capture to kestrin -T to.ld x.o -o to
expect_clean_failure "NOCROSSREFS_TO" to "prohibited cross reference from .text to \`in_data' in .data" to
expect_not_contains "only references to the first section" "to \`user'" "$to_err"

# --noinhibit-exec keeps the output and the status 0 despite the errors.
run_capture kept kestrin -T both.ld x.o -o kept --noinhibit-exec
expect_eq "noinhibit status" 0 "$kept_status"
[ -f kept ] || fail "--noinhibit-exec did not keep the output"
expect_contains "still reported" "prohibited cross reference" "$kept_err"
