# Symbols whose dynamic treatment is easy to get wrong, each in a small
# program linked against the armhf C library, directly and through the
# compiler driver, and run under qemu:
# - an indirect function that binds locally, in a position-independent
#   program and in a shared object, called directly, through a data pointer
#   and through the GOT: one address everywhere, and every call reaches the
#   implementation;
# - absolute symbols (--defsym, a local SHN_ABS symbol) read through the GOT
#   of a position-independent program keep their values;
# - undefined weak hidden symbols of a shared object are 0 inside it and
#   never reach its dynamic symbols;
# - a shared object's data with three names, copied into a program: one
#   copy serves every name, in the program and in the shared object.
source "$QUARN_E2E_LIB"

L=$ARM_SYSROOT/lib
G=$ARM_GCC_DIR

# link_both KIND OUT INPUTS...: links OUT (KIND exe, pie or shared) by
# hand and OUT.drv through the compiler driver, with the linker options in
# link_opts; both must succeed quietly.
link_opts=()
link_both() {
  local kind=$1 out=$2
  shift 2
  local pre post driver
  case $kind in
    exe)
      pre=(--dynamic-linker /lib/ld-linux-armhf.so.3 "$L/crt1.o" "$L/crti.o" "$G/crtbegin.o")
      post=("$G/crtend.o" "$L/crtn.o")
      driver=(-no-pie)
      ;;
    pie)
      pre=(-pie --dynamic-linker /lib/ld-linux-armhf.so.3 "$L/Scrt1.o" "$L/crti.o"
           "$G/crtbeginS.o")
      post=("$G/crtendS.o" "$L/crtn.o")
      driver=(-pie)
      ;;
    shared)
      pre=(-shared "$L/crti.o" "$G/crtbeginS.o")
      post=("$G/crtendS.o" "$L/crtn.o")
      driver=(-shared)
      ;;
  esac
  if [ ${#link_opts[@]} -gt 0 ]; then
    driver+=("-Wl,$(IFS=,; echo "${link_opts[*]}")")
  fi
  run_capture link "$QUARN" -o "$out" "${link_opts[@]}" "${pre[@]}" "$@" "$L/libc.so.6" \
    "$L/libc_nonshared.a" "$L/ld-linux-armhf.so.3" "$G/libgcc.a" "${post[@]}"
  expect_eq "$out: link status" 0 "$link_status"
  expect_eq "$out: link messages" "" "$link_err"
  run_capture link clang --target=$ARM_TRIPLE -march=armv7-a -mfloat-abi=hard \
    --ld-path="$QUARN" "${driver[@]}" "$@" -o "$out.drv"
  expect_eq "$out.drv: link status" 0 "$link_status"
  expect_eq "$out.drv: link messages" "" "$link_err"
}

# run_both PROG EXPECTED: both links of PROG print EXPECTED.
run_both() {
  local prog
  for prog in "$1" "$1.drv"; do
    run_capture run qemu-arm -L "$ARM_SYSROOT" -E LD_LIBRARY_PATH=. "./$prog"
    expect_eq "$prog: exit status" 0 "$run_status"
    expect_eq "$prog: output" "$2" "$run_out"
  done
}

# --- Indirect functions that bind locally.
write_file ifunc_def.c <<'C'
static int impl(void) { return 7; }
static int (*resolve_bar(void))(void) { return impl; }
int bar(void) __attribute__((ifunc("resolve_bar")));
int (*bar_ptr)(void) = bar;
int call_bar(void) { return bar(); }
C
write_file ifunc_main.c <<'C'
#include <stdio.h>
int bar(void);
extern int (*bar_ptr)(void);
int call_bar(void);
int main(void)
{
  int (*p)(void) = bar;
  printf("%d %d %d %d %d\n", bar(), bar_ptr(), p(), call_bar(), p == bar_ptr);
  return 0;
}
C
compile_arm ifunc_def.o ifunc_def.c -march=armv7-a -fPIE
compile_arm ifunc_main.o ifunc_main.c -march=armv7-a -fPIE
link_both pie ifunc ifunc_def.o ifunc_main.o
run_both ifunc "7 7 7 7 1"
# The PLT entry's GOT word is the one word the resolver fills.
expect_eq "indirect relocations" 1 \
  "$(llvm-readelf -r ifunc | grep -c R_ARM_IRELATIVE)"

# Exported, the function is known to other modules by the same PLT entry,
# as a plain function.
link_opts=(-E)
link_both pie ifunc_export ifunc_def.o ifunc_main.o
link_opts=()
run_both ifunc_export "7 7 7 7 1"
plt=$(llvm-readelf -S ifunc_export \
  | awk '{ sub(/^ *\[ *[0-9]*\] */, "") } $1 == ".plt" { print $3, $5 }')
read -r plt_addr plt_size <<<"$plt"
dynbar=$(llvm-readelf --dyn-syms ifunc_export | awk '$8 == "bar" { print $2, $4 }')
read -r bar_value bar_type <<<"$dynbar"
expect_eq "exported type" "FUNC" "$bar_type"
[ $((0x$bar_value)) -ge $((0x$plt_addr)) ] \
  && [ $((0x$bar_value)) -lt $((0x$plt_addr + 0x$plt_size)) ] \
  || fail "exported bar at $bar_value is not in the PLT ($plt_addr, $plt_size bytes)"

# A hidden indirect function of a shared object, through a data pointer and
# compared in another unit of the object.
write_file lib_ifunc.c <<'C'
static int impl(void) { return 7; }
static int (*resolve_bar(void))(void) { return impl; }
__attribute__((visibility("hidden"))) int bar(void) __attribute__((ifunc("resolve_bar")));
int (*bar_ptr)(void) = bar;
int call_bar(void) { return bar(); }
int call_ptr(void) { return bar_ptr(); }
C
write_file lib_ifunc_same.c <<'C'
__attribute__((visibility("hidden"))) int bar(void);
extern int (*bar_ptr)(void);
int same(void) { return bar == bar_ptr; }
C
write_file lib_ifunc_main.c <<'C'
#include <stdio.h>
int call_bar(void);
int call_ptr(void);
int same(void);
int main(void) { printf("%d %d %d\n", call_bar(), call_ptr(), same()); return 0; }
C
compile_arm lib_ifunc.o lib_ifunc.c -march=armv7-a -fPIC
compile_arm lib_ifunc_same.o lib_ifunc_same.c -march=armv7-a -fPIC
compile_arm lib_ifunc_main.o lib_ifunc_main.c -march=armv7-a -fno-pic
link_both shared libifunc.so lib_ifunc.o lib_ifunc_same.o
link_both exe ifunc_lib lib_ifunc_main.o libifunc.so
run_both ifunc_lib "7 7 1"

# --- Absolute symbols through the GOT of a position-independent program.
write_file abs_main.c <<'C'
#include <stdio.h>
extern char foo[];
char *foo_word = foo;
unsigned get_lfoo(void);
int main(void) { printf("%p %p %#x\n", (void *)foo, (void *)foo_word, get_lfoo()); return 0; }
C
write_file abs_local.s <<'ASM'
        .syntax unified
        .arm
        .text
        .set    lfoo, 0x20
        .global get_lfoo
        .type   get_lfoo, %function
get_lfoo:
        ldr     r0, .Lgot
.Lplace:
        ldr     r0, [pc, r0]
        bx      lr
.Lgot:
        .word   lfoo(GOT_PREL) + (. - (.Lplace + 8))
ASM
compile_arm abs_main.o abs_main.c -march=armv7-a -fPIE
compile_arm abs_local.o abs_local.s
link_opts=(--defsym foo=0x10)
link_both pie absolute abs_main.o abs_local.o
link_opts=()
run_both absolute "0x10 0x10 0x20"

# --- Undefined weak hidden symbols of a shared object.
write_file weak.c <<'C'
__attribute__((weak, visibility("hidden"))) extern int wvar;
__attribute__((weak, visibility("hidden"))) extern void wfn(void);
int *wvar_ptr = &wvar;
int *get_wvar(void) { return &wvar; }
int has_wfn(void) { if (wfn) { wfn(); return 1; } return 0; }
C
write_file weak_main.c <<'C'
#include <stdio.h>
extern int *wvar_ptr;
int *get_wvar(void);
int has_wfn(void);
int main(void) { printf("%d %d %d\n", get_wvar() == 0, wvar_ptr == 0, has_wfn()); return 0; }
C
compile_arm weak.o weak.c -march=armv7-a -fPIC
compile_arm weak_main.o weak_main.c -march=armv7-a -fno-pic
link_both shared libweak.so weak.o
for lib in libweak.so libweak.so.drv; do
  expect_eq "$lib: dynamic symbols wvar and wfn" "" \
    "$(llvm-readelf --dyn-syms "$lib" | awk '$8 == "wvar" || $8 == "wfn"')"
  expect_eq "$lib: dynamic relocations" "" \
    "$(llvm-readelf --dyn-relocations "$lib" | awk '$5 == "wvar" || $5 == "wfn"')"
done
link_both exe weak_prog weak_main.o libweak.so
run_both weak_prog "1 1 0"

# --- One copy for every name of a shared object's data.
write_file alias_lib.c <<'C'
int foo = 42;
extern int bar __attribute__((alias("foo")));
extern int baz __attribute__((alias("foo")));
int lib_foo(void) { return foo; }
int lib_baz(void) { return baz; }
int *lib_bar_addr(void) { return &bar; }
C
write_file alias_main.c <<'C'
#include <stdio.h>
extern int foo;
void poke(void);
int lib_foo(void);
int lib_baz(void);
int *lib_bar_addr(void);
int *bar_addr(void);
int main(void)
{
  poke();
  printf("%d %d %d %d %d\n", foo, lib_foo(), lib_baz(), &foo == bar_addr(),
         &foo == lib_bar_addr());
  return 0;
}
C
write_file alias_poke.c <<'C'
extern int bar;
int *bar_addr(void) { return &bar; }
void poke(void) { *bar_addr() = 99; }
C
compile_arm alias_lib.o alias_lib.c -march=armv7-a -fPIC
compile_arm alias_main.o alias_main.c -march=armv7-a -fno-pic
compile_arm alias_poke.o alias_poke.c -march=armv7-a -fno-pic
link_both shared libalias.so alias_lib.o
link_both exe alias alias_main.o alias_poke.o libalias.so
run_both alias "99 99 99 1 1"
for prog in alias alias.drv; do
  expect_eq "$prog: copy relocations" 1 "$(llvm-readelf -r "$prog" | grep -c R_ARM_COPY)"
  names=$(llvm-readelf --dyn-syms "$prog" \
    | awk '($8 == "foo" || $8 == "bar" || $8 == "baz") && $7 != "UND" { print $2 }')
  expect_eq "$prog: names defined" 3 "$(wc -l <<<"$names")"
  expect_eq "$prog: one place for foo, bar and baz" 1 "$(sort -u <<<"$names" | wc -l)"
done
