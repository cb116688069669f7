# How kestrin binds names across a shared object and its program: a
# library's calls to its own exported functions and its GOT entries of its
# own data go through the loader, so that the program's definitions
# interpose (unless -Bsymbolic, -Bsymbolic-functions or protected
# visibility bind them at home); a library may leave names to its program
# unless --no-undefined or -z defs; an init-array word (R_ARM_TARGET1)
# against a library's function is a dynamic relocation; the relro part
# ends on a page boundary. The programs run under qemu and behave as the
# same programs linked by quarn.
source "$QUARN_E2E_LIB"

source "$QUARN_SOURCE_DIR/tests/scriptlinker/kestrin-arm-common.sh"
CC=(clang --target=$ARM_TRIPLE -mfloat-abi=hard)

# linked_by L: the linker whose letter is L (k or q).
linked_by() {
  if [ "$1" = k ]; then echo "$KESTRIN"; else echo "$QUARN"; fi
}

# --- Interposition -------------------------------------------------------
# The library's uses are in a file of their own, so that the compiler cannot
# fold the calls it could see.
write_file plib.c <<'SRC'
int pick(void) { return 1; }
int keep(void) { return 10; }
__attribute__((visibility("protected"))) int prot(void) { return 100; }
int shared_value = 1000;
int (*pick_ptr)(void) = pick;
SRC
write_file puse.c <<'SRC'
int pick(void), keep(void);
__attribute__((visibility("protected"))) int prot(void);
extern int shared_value;
extern int (*pick_ptr)(void);
int lib_total(void) { return pick() + keep() + prot() + shared_value + (pick_ptr == pick) * 10000; }
SRC
write_file pmain.c <<'SRC'
#include <stdio.h>
int lib_total(void);
int pick(void) { return 2; }
int prot(void) { return 200; }
int shared_value = 2000;
extern int (*pick_ptr)(void);
int main(void) { printf("total %d direct %d\n", lib_total(), pick_ptr()); return 0; }
SRC
compile_arm plib.o plib.c -fPIC
compile_arm puse.o puse.c -fPIC
compile_arm pmain.o pmain.c -fPIE
capture puse_relocs llvm-objdump -r puse.o
expect_contains "the library calls pick by name" "R_ARM_CALL               pick" "$puse_relocs"

# mode|expected output: the program's pick and shared_value win unless the
# library binds them itself; its protected prot always stays its own.
while IFS='|' read -r mode expected; do
  for linker in k q; do
    dir=$linker${mode//[^a-zA-Z]/}
    mkdir -p "$dir"
    run_capture lso "${CC[@]}" --ld-path="$(linked_by $linker)" -shared plib.o puse.o \
      -Wl,-soname,libp.so ${mode:+-Wl,$mode} -o "$dir/libp.so"
    expect_eq "$dir: library links" "0 " "$lso_status $lso_err"
    run_capture lexe "${CC[@]}" --ld-path="$(linked_by $linker)" -pie pmain.o -L"$dir" -lp \
      -Wl,-rpath,"$PWD/$dir" -o "$dir/prog"
    expect_eq "$dir: program links" "0 " "$lexe_status $lexe_err"
    run_capture run run_arm "$dir/prog"
    expect_eq "$dir: output" "$expected" "$run_out"
  done
done <<'CASES'
|total 12112 direct 2
-Bsymbolic|total 11111 direct 1
-Bsymbolic-functions|total 12111 direct 1
CASES

# relocs_against DUMP: "TYPE SYMBOL;" for each dynamic relocation of DUMP
# that names a symbol.
relocs_against() {
  awk '$3 ~ /^R_ARM_/ && NF >= 5 { print $3 " " $5 ";" }' <<< "$1"
}
capture pk llvm-readelf -r -d k/libp.so
pk_relocs=$(relocs_against "$pk")
expect_contains "the library calls its pick through the PLT" "R_ARM_JUMP_SLOT pick;" "$pk_relocs"
expect_contains "and its keep" "R_ARM_JUMP_SLOT keep;" "$pk_relocs"
expect_contains "its GOT entry of shared_value asks the loader" "R_ARM_GLOB_DAT shared_value;" "$pk_relocs"
expect_contains "its pointer to pick names pick" "R_ARM_ABS32 pick;" "$pk_relocs"
expect_not_contains "protected prot binds at home" " prot;" "$pk_relocs"
capture psym llvm-readelf -r -d kBsymbolic/libp.so
psym_relocs=$(relocs_against "$psym")
expect_not_contains "-Bsymbolic: pick binds at home" " pick;" "$psym_relocs"
expect_not_contains "-Bsymbolic: shared_value too" " shared_value;" "$psym_relocs"
expect_contains "-Bsymbolic is marked" "(SYMBOLIC)" "$psym"
capture pfun llvm-readelf -r kBsymbolicfunctions/libp.so
pfun_relocs=$(relocs_against "$pfun")
expect_not_contains "-Bsymbolic-functions: pick binds at home" " pick;" "$pfun_relocs"
expect_contains "-Bsymbolic-functions: data stays preemptible" "R_ARM_GLOB_DAT shared_value;" "$pfun_relocs"
capture pexe llvm-readelf --dyn-syms k/prog
expect_contains "the program exports its pick" " pick" "$pexe"
expect_contains "and its shared_value" " shared_value" "$pexe"

# The same library in Thumb code: its calls (BL, which becomes BLX to the
# ARM PLT entry) and its tail call (B.W, through a stub) reach the
# program's keep.
write_file ptail.c <<'SRC'
int keep(void);
int lib_tail(void) { return keep(); }
SRC
write_file ptmain.c <<'SRC'
#include <stdio.h>
int lib_total(void), lib_tail(void);
int pick(void) { return 2; }
int keep(void) { return 20; }
int main(void) { printf("total %d tail %d\n", lib_total(), lib_tail()); return 0; }
SRC
compile_arm plib_t.o plib.c -fPIC -mthumb -O2
compile_arm puse_t.o puse.c -fPIC -mthumb -O2
compile_arm ptail_t.o ptail.c -fPIC -mthumb -O2
compile_arm ptmain.o ptmain.c -fPIE
capture ptail_relocs llvm-objdump -r ptail_t.o
expect_contains "the Thumb library tail-calls keep" "R_ARM_THM_JUMP24         keep" "$ptail_relocs"
for linker in k q; do
  mkdir -p thumb$linker
  run_capture lso "${CC[@]}" --ld-path="$(linked_by $linker)" -shared plib_t.o puse_t.o ptail_t.o \
    -o thumb$linker/libp.so
  expect_eq "thumb$linker: library links" "0 " "$lso_status $lso_err"
  run_capture lexe "${CC[@]}" --ld-path="$(linked_by $linker)" -pie ptmain.o -Lthumb$linker -lp \
    -Wl,-rpath,"$PWD/thumb$linker" -o thumb$linker/prog
  expect_eq "thumb$linker: program links" "0" "$lexe_status"
  run_capture run run_arm thumb$linker/prog
  expect_eq "thumb$linker: output" "total 11122 tail 20" "$run_out"
done

# --- Undefined references in a shared object -----------------------------
write_file ulib.c <<'SRC'
int from_program(int);
extern int program_data;
int lib_calls_back(int x) { return from_program(x) + program_data; }
SRC
write_file umain.c <<'SRC'
#include <stdio.h>
int lib_calls_back(int);
int program_data = 30;
int from_program(int x) { return x * 2; }
int main(void) { printf("back %d\n", lib_calls_back(6)); return 0; }
SRC
compile_arm ulib.o ulib.c -fPIC
compile_arm umain.o umain.c -fPIE
mkdir u
run_capture lu "$KESTRIN" -shared -o u/libu.so ulib.o
expect_eq "a library may leave names to its program" "0 " "$lu_status $lu_err"
capture udyn llvm-readelf -r u/libu.so
expect_contains "the call goes through the PLT" "R_ARM_JUMP_SLOT        00000000   from_program" "$udyn"
expect_contains "the data through the GOT" "R_ARM_GLOB_DAT         00000000   program_data" "$udyn"
for refusal in --no-undefined "-z defs"; do
  run_capture lr "$KESTRIN" -shared -o u/refused.so ulib.o $refusal
  expect_eq "$refusal fails the link" "1" "$lr_status"
  expect_contains "$refusal names the reference" "undefined reference to \`from_program'" "$lr_err"
  [ ! -e u/refused.so ] || fail "$refusal left its output behind"
done
run_capture lw "$KESTRIN" -shared -o u/warned.so ulib.o -z defs --warn-unresolved-symbols
expect_eq "--warn-unresolved-symbols makes it a warning" "0" "$lw_status"
expect_contains "the warning" "warning: undefined reference to \`from_program'" "$lw_err"
for linker in k q; do
  run_capture lexe "${CC[@]}" --ld-path="$(linked_by $linker)" -pie umain.o -Lu -lu \
    -Wl,-rpath,"$PWD/u" -o u/prog.$linker
  expect_eq "u/prog.$linker links" "0" "$lexe_status"
  run_capture run run_arm u/prog.$linker
  expect_eq "u/prog.$linker output" "back 42" "$run_out"
done

# --- An init-array word against a library's function ---------------------
write_file ilib.c <<'SRC'
#include <stdio.h>
void lib_init(void) { puts("lib_init from the program's init array"); }
SRC
write_file iarr.s <<'SRC'
	.section .init_array,"aw",%init_array
	.p2align 2
	.word lib_init(target1)
	.section .note.GNU-stack,"",%progbits
SRC
write_file imain.c <<'SRC'
#include <stdio.h>
int main(void) { puts("main"); return 0; }
SRC
compile_arm ilib.o ilib.c -fPIC
compile_arm iarr.o iarr.s
compile_arm imain.o imain.c -fPIE
capture iarr_relocs llvm-objdump -r iarr.o
expect_contains "the init-array word is R_ARM_TARGET1" "R_ARM_TARGET1" "$iarr_relocs"
mkdir i
run_capture li "${CC[@]}" --ld-path="$KESTRIN" -shared ilib.o -o i/libi.so
expect_eq "i: library links" "0" "$li_status"
for kind in -pie -no-pie; do
  for linker in k q; do
    run_capture lexe "${CC[@]}" --ld-path="$(linked_by $linker)" $kind imain.o iarr.o -Li -li \
      -Wl,-rpath,"$PWD/i" -o i/prog$kind.$linker
    expect_eq "i/prog$kind.$linker links" "0" "$lexe_status"
    run_capture run run_arm i/prog$kind.$linker
    expect_eq "i/prog$kind.$linker output" "lib_init from the program's init array
main" "$run_out"
  done
  capture irel llvm-readelf -r i/prog$kind.k
  expect_contains "$kind: the word is relocated by the loader" "R_ARM_ABS32            00000000   lib_init" "$irel"
done
# A distance to another module cannot be written by the loader.
run_capture lrel "${CC[@]}" --ld-path="$KESTRIN" -pie imain.o iarr.o -Li -li -Wl,--target1-rel \
  -o i/rel
expect_eq "--target1-rel against a library's function in a PIE fails" "1" "$lrel_status"
expect_contains "and names the relocation" "R_ARM_TARGET1 against \`lib_init'" "$lrel_err"

# --- RELRO ---------------------------------------------------------------
write_file relro.c <<'SRC'
#include <stdio.h>
#include <stdlib.h>
static const char *const names[] = {"alpha", "beta"};
int main(int argc, char **argv) { printf("%s %d\n", names[argc - 1], abs(-argc)); return 0; }
SRC
compile_arm relro.o relro.c -fPIE
mkdir r
# relro_end FILE: the end of FILE's PT_GNU_RELRO, in hex without 0x; empty
# when it has none.
relro_end() {
  local phdrs start size
  capture phdrs llvm-readelf -l -W "$1"
  read -r start size < <(awk '$1 == "GNU_RELRO" { print $3, $6 }' <<< "$phdrs") || true
  [ -z "$start" ] || printf '%x\n' $(( start + size ))
}
# section_address FILE NAME: NAME's address in hex.
section_address() {
  local sections
  capture sections llvm-readelf -S -W "$1"
  awk -v name="$2" '{ for (i = 1; i < NF; ++i) if ($i == name) { print $(i + 2); exit } }' \
    <<< "$sections"
}
for z in relro now norelro; do
  for linker in k q; do
    run_capture lexe "${CC[@]}" --ld-path="$(linked_by $linker)" -pie relro.o -Wl,-z,$z \
      -o r/$z.$linker
    expect_eq "r/$z.$linker links" "0" "$lexe_status"
    run_capture run run_arm r/$z.$linker
    expect_eq "r/$z.$linker output" "alpha 1" "$run_out"
  done
  end=$(relro_end r/$z.k)
  got=$(section_address r/$z.k .got)
  case $z in
    norelro)
      expect_eq "-z norelro: no PT_GNU_RELRO" "" "$end" ;;
    *)
      [ -n "$end" ] || fail "-z $z: no PT_GNU_RELRO"
      expect_eq "-z $z: PT_GNU_RELRO ends on a page" "0" "$(( 0x$end % 4096 ))"
      if [ $z = now ]; then
        (( 0x$got < 0x$end )) || fail "-z now: .got at $got lies past the relro end $end"
      else
        # Lazy binding writes the PLT's slots, which share .got.
        (( 0x$got >= 0x$end )) || fail "-z relro: .got at $got lies before the relro end $end"
      fi ;;
  esac
done

# --- .symtab of references a library's weak definition satisfies ---------
write_file weak.c <<'SRC'
#include <stdio.h>
int main(void) { return fgetc(stdin) == EOF ? 0 : 1; }
SRC
compile_arm weak.o weak.c -fPIE
run_capture lweak "${CC[@]}" --ld-path="$KESTRIN" -pie weak.o -o weak
expect_eq "weak: links" "0" "$lweak_status"
capture weak_syms llvm-readelf -s weak
fgetc_bind=$(awk '$8 ~ /^fgetc/ && $7 == "UND" { print $5 }' <<< "$weak_syms" | sort -u)
expect_eq "fgetc is a global reference" "GLOBAL" "$fgetc_bind"
