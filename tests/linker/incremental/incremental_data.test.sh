# Links with incremental data: the first --incremental link says it links in
# full, the program runs, and the five incremental sections read back (by
# incremental_dump.py) with the format version, the entries with their
# serials, the quoted command line, the symbol chains, the GOT and PLT
# owners and an archive's unused symbols.
source "$QUARN_E2E_LIB"
DUMP="python3 $QUARN_SOURCE_DIR/tests/linker/incremental/incremental_dump.py"

write_file main.c <<'C'
#include <stdio.h>
extern int value(void);
extern int counter;
int main(void) { counter += 1; printf("value %d counter %d\n", value(), counter); return 0; }
C
write_file lib.c <<'C'
int counter = 41;
int value(void) { return 1; }
C
write_file extra.c <<'C'
int unused_fn(void) { return 7; }
C
for f in main lib extra; do clang -O1 -fno-pic -c $f.c -o $f.o || fail "compile $f"; done
cp lib.o "it's.o"
llvm-ar rcs libx.a extra.o
write_file group.ld <<'S'
INPUT(libx.a)
S

# Through the compiler driver: no output yet, so the link is a full one.
run_capture r clang -no-pie --ld-path="$QUARN" -Wl,--incremental,-z,norelro main.o "it's.o" \
  group.ld -o prog
expect_eq "first link status ($r_err)" 0 "$r_status"
expect_not_contains "no previous output" "stat:" "$r_err"
expect_contains "full link" "linking with --incremental-full" "$r_err"
capture out ./prog
expect_eq "program" "value 1 counter 42" "$out"

capture sections llvm-readelf -S -W prog
for s in ".norv_incremental_inputs LOOS+0xfff4700" ".norv_incremental_symtab LOOS+0xfff4701" \
         ".norv_incremental_relocs LOOS+0xfff4702" ".norv_incremental_got_plt LOOS+0xfff4703" \
         ".norv_incremental_strtab STRTAB"; do
  expect_contains "section $s" "$(sed 's/ \+/ /g' <<< "$s")" \
    "$(sed 's/ \+/ /g' <<< "$sections" | sed 's/LOOS+0xFFF/LOOS+0xfff/')"
done

capture dump $DUMP prog
expect_contains "version" "version 2" "$dump"
expect_contains "entry sizes" "entsize relocs 24 symtab 4" "$dump"
# A quote inside an argument closes the quoted part and adds it in double quotes.
expect_contains "quoting" " 'main.o' 'it'\"'\"'s.o' 'group.ld' " "$dump"
expect_not_contains "incremental options left out" "--incremental" \
  "$(grep '^command line' <<< "$dump")"
expect_contains "object entry" "object main.o serial" "$dump"
expect_contains "script entry" "script group.ld serial" "$dump"
expect_contains "script names the archive" "  names ./libx.a" "$dump"
expect_contains "archive named by the script" "archive ./libx.a serial 0" "$dump"
expect_contains "unused archive symbol" "  unused unused_fn" "$dump"
expect_contains "definition in section 1 of it's.o" "  global value def 1 relocs 0" "$dump"
expect_contains "reference from main.o" "  global value def 0 relocs 1" "$dump"
expect_contains "chain of value" "chain value records 1 relocs 1" "$dump"
expect_contains "chain of counter" "chain counter records 1 relocs 2" "$dump"
expect_contains "GOT entry of a libc function" "global __libc_start_main type 0" "$dump"
expect_contains "PLT entry of printf" "plt 0 printf" "$dump"
expect_contains "libc soname" "  soname libc.so.6" "$dump"
expect_contains "libc defines printf" "  symbol printf flag 2" "$dump"

# Two objects relocating against one symbol chain from the later to the
# earlier.
write_file twice.c <<'C'
extern int value(void);
int twice(void) { return value() + value(); }
C
clang -O1 -fno-pic -c twice.c -o twice.o || fail "compile twice"
run_capture r clang -no-pie --ld-path="$QUARN" -Wl,--incremental-full,-z,norelro main.o \
  twice.o lib.o -o prog2
expect_eq "second program status ($r_err)" 0 "$r_status"
capture dump $DUMP prog2
expect_contains "chain over two objects" "chain value records 2 relocs 3" "$dump"
