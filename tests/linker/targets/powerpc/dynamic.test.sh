# Dynamic PowerPC programs against the Debian cross C libraries: 64-bit
# little-endian ELFv2, 64-bit big-endian ELFv1 and 32-bit secure-PLT code
# call libc through PLT call stubs and the glink resolver, linked directly
# and through the compiler driver, with each PLT-stub option, as executables
# and PIEs; they print what the program means to print. Also a static
# glibc program (IFUNC string functions through the IFUNC table, TLS) and
# C++ exceptions thrown through the C++ runtime.
source "$QUARN_E2E_LIB"

require_tools qemu-ppc64le qemu-ppc64 qemu-ppc
require_dirs /usr/powerpc64le-linux-gnu/lib /usr/powerpc64-linux-gnu/lib /usr/powerpc-linux-gnu/lib \
  /usr/lib/gcc-cross/powerpc64le-linux-gnu /usr/lib/gcc-cross/powerpc64-linux-gnu \
  /usr/lib/gcc-cross/powerpc-linux-gnu

# The dynamic flavours, "name triple qemu dynamic-linker [clang flags...]".
DYNAMIC_FLAVOURS=("ppc64le powerpc64le-linux-gnu qemu-ppc64le /lib64/ld64.so.2"
                  "ppc64 powerpc64-linux-gnu qemu-ppc64 /lib64/ld64.so.1 -mabi=elfv1"
                  "ppc32 powerpc-linux-gnu qemu-ppc /lib/ld.so.1 -msecure-plt")

# set_flavour FLAVOUR: name, triple, qemu, dl and flags from one of them,
# with its sysroot S and compiler library directory GCC.
set_flavour() {
  local words
  read -r -a words <<< "$1"
  name=${words[0]} triple=${words[1]} qemu=${words[2]} dl=${words[3]}
  flags=("${words[@]:4}")
  S=/usr/$triple
  GCC=$(ls -d /usr/lib/gcc-cross/$triple/* | sort -V | tail -n 1)
}

write_file hello.c <<'C'
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int (*put)(const char*) = puts;
__thread int calls = 40;

int main(int argc, char** argv)
{
  char* copy = strdup("copied");
  calls += argc;
  printf("hello %d %s\n", argc, copy);
  put("through a pointer");
  printf("same puts %d, tls %d\n", put == puts, calls);
  free(copy);
  return 0;
}
C

# flavour triple qemu dynamic-linker [clang flags...]
check_flavour() {
  local name=$1 triple=$2 qemu=$3 dl=$4
  shift 4
  local sysroot=/usr/$triple
  local gcc
  gcc=$(ls -d /usr/lib/gcc-cross/$triple/* | sort -V | tail -n 1)
  compile_for "$triple" "$name.o" hello.c -O2 "$@"
  compile_for "$triple" "$name-pie.o" hello.c -O2 -fPIE "$@"
  local expected="hello 3 copied
through a pointer
same puts 1, tls 43"
  for opts in "" --plt-thread-safe --plt-localentry --plt-static-chain \
      "--plt-thread-safe --plt-static-chain" --no-plt-thread-safe; do
    # shellcheck disable=SC2086
    run_capture link "$QUARN" $opts --dynamic-linker "$dl" -o "$name.exe" \
      "$sysroot/lib/crt1.o" "$sysroot/lib/crti.o" "$gcc/crtbegin.o" "$name.o" \
      -L"$sysroot/lib" -L"$gcc" -lc "$gcc/crtend.o" "$sysroot/lib/crtn.o"
    expect_eq "$name $opts: link status ($link_err)" 0 "$link_status"
    run_capture run $qemu -L "$sysroot" "./$name.exe" a b
    expect_eq "$name $opts: exit status" 0 "$run_status"
    expect_eq "$name $opts: output" "$expected" "$run_out"
    # shellcheck disable=SC2086
    run_capture link "$QUARN" $opts -pie --dynamic-linker "$dl" -o "$name.pie" \
      "$sysroot/lib/Scrt1.o" "$sysroot/lib/crti.o" "$gcc/crtbeginS.o" "$name-pie.o" \
      -L"$sysroot/lib" -L"$gcc" -lc "$gcc/crtendS.o" "$sysroot/lib/crtn.o"
    expect_eq "$name $opts: PIE link status ($link_err)" 0 "$link_status"
    run_capture run $qemu -L "$sysroot" "./$name.pie" a b
    expect_eq "$name $opts: PIE output" "$expected" "$run_out"
  done
  # -B and -L keep the driver on the cross C library (for 32-bit it would
  # otherwise take the host's lib32 start files).
  run_capture link clang --target="$triple" -B"$sysroot/lib" -L"$sysroot/lib" \
    --ld-path="$QUARN" "$name-pie.o" -o "$name.driver"
  expect_eq "$name: driver link status ($link_err)" 0 "$link_status"
  run_capture run $qemu -L "$sysroot" "./$name.driver" a b
  expect_eq "$name: driver output" "$expected" "$run_out"
}

check_flavour ppc64le powerpc64le-linux-gnu qemu-ppc64le /lib64/ld64.so.2
check_flavour ppc64 powerpc64-linux-gnu qemu-ppc64 /lib64/ld64.so.1 -mabi=elfv1
check_flavour ppc32 powerpc-linux-gnu qemu-ppc /lib/ld.so.1 -fPIC -msecure-plt

# A relocatable link of position-independent code that calls the C library,
# linked on into a PIE: the calls of both objects still reach libc through
# PLT stubs (for 32-bit code, the second object's .got2 moved behind the
# first one's, and its PLT call addends with it).
write_file shout.c <<'C'
#include <stdio.h>
static const char* words[] = { "relinked", "and", "running" };
int shout(int n) { for (int i = 0; i < n; ++i) printf("%s%c", words[i], i + 1 < n ? ' ' : '\n'); return n; }
C
write_file callshout.c <<'C'
#include <stdio.h>
int shout(int);
int main(void) { printf("%d words\n", shout(3)); return 0; }
C
for flavour in "${DYNAMIC_FLAVOURS[@]}"; do
  set_flavour "$flavour"
  compile_for "$triple" "$name-callshout.o" callshout.c -O2 -fPIC "${flags[@]}"
  compile_for "$triple" "$name-shout.o" shout.c -O2 -fPIC "${flags[@]}"
  run_capture rlink "$QUARN" -r -o "$name-r.o" "$name-callshout.o" "$name-shout.o"
  expect_eq "$name -r link ($rlink_err)" 0 "$rlink_status"
  run_capture link "$QUARN" -pie --dynamic-linker "$dl" -o "$name-r.pie" "$S/lib/Scrt1.o" \
    "$S/lib/crti.o" "$GCC/crtbeginS.o" "$name-r.o" -L"$S/lib" -L"$GCC" -lc \
    "$GCC/crtendS.o" "$S/lib/crtn.o"
  expect_eq "$name: PIE from the -r output ($link_err)" 0 "$link_status"
  run_capture run $qemu -L "$S" "./$name-r.pie"
  expect_eq "$name: PIE from the -r output runs" "relinked and running
3 words" "$run_out"
done

# The stub families by disassembly: an ELFv2 call stub loads its PLT slot
# TOC-relative; an ELFv1 thread-safe stub checks r2 and falls back on its
# glink entry; --plt-static-chain also loads r11; the glink resolver has
# its symbol and DT_PPC64_GLINK points into it.
S=/usr/powerpc64-linux-gnu
GCC=$(ls -d /usr/lib/gcc-cross/powerpc64-linux-gnu/* | sort -V | tail -n 1)
link_v1() {
  local out=$1
  shift
  run_capture link "$QUARN" "$@" --dynamic-linker /lib64/ld64.so.1 -o "$out" "$S/lib/crt1.o" \
    "$S/lib/crti.o" "$GCC/crtbegin.o" ppc64.o -L"$S/lib" -L"$GCC" -lc "$GCC/crtend.o" \
    "$S/lib/crtn.o"
  expect_eq "$out: link status ($link_err)" 0 "$link_status"
}
link_v1 v1-safe --plt-thread-safe --plt-static-chain
capture dis llvm-objdump -d --no-show-raw-insn v1-safe
stub=$(sed -n '/plt_call.puts>:/,/^$/p' <<< "$dis")
expect_contains "ELFv1 thread-safe stub saves r2" "std 2, 40(1)" "$stub"
expect_contains "ELFv1 thread-safe stub checks r2" "cmpldi" "$stub"
expect_contains "ELFv1 thread-safe stub branches to its glink entry" "<__glink_PLTresolve+" "$stub"
expect_contains "ELFv1 static chain load" "ld 11," "$stub"
link_v1 v1-plain --no-plt-thread-safe
capture dis llvm-objdump -d --no-show-raw-insn v1-plain
stub=$(sed -n '/plt_call.puts>:/,/^$/p' <<< "$dis")
expect_not_contains "ELFv1 plain stub has no r2 check" "cmpldi" "$stub"
expect_contains "ELFv1 plain stub ends in bctr" "bctr" "$stub"
capture calls llvm-objdump -d --no-show-raw-insn ppc64le.exe
expect_contains "ELFv2 call restores the TOC after the stub" "ld 2, 24(1)" "$calls"
capture syms llvm-readelf -s --wide ppc64le.exe
expect_contains "glink resolver symbol" "__glink_PLTresolve" "$syms"
capture dyn llvm-readelf -d ppc64le.exe
expect_contains "DT_PPC64_GLINK" "PPC64_GLINK" "$dyn"

# --plt-align=6: the call stubs start on 64-byte boundaries and the
# program still runs.
S=/usr/powerpc64le-linux-gnu
GCC=$(ls -d /usr/lib/gcc-cross/powerpc64le-linux-gnu/* | sort -V | tail -n 1)
run_capture link "$QUARN" --plt-align=6 --dynamic-linker /lib64/ld64.so.2 -o aligned.exe \
  "$S/lib/crt1.o" "$S/lib/crti.o" "$GCC/crtbegin.o" ppc64le.o -L"$S/lib" -L"$GCC" -lc \
  "$GCC/crtend.o" "$S/lib/crtn.o"
expect_eq "--plt-align=6 link ($link_err)" 0 "$link_status"
run_capture run qemu-ppc64le -L "$S" ./aligned.exe a b
expect_eq "--plt-align=6 output" "hello 3 copied
through a pointer
same puts 1, tls 43" "$run_out"
capture syms llvm-readelf -s --wide aligned.exe
stubs=$(awk '$8 ~ /plt_call\./ { print $2 }' <<< "$syms")
[ -n "$stubs" ] || fail "no call stub symbols"
for a in $stubs; do
  expect_eq "call stub at $a aligned" 0 $((16#$a % 64))
done

# Inline PLT sequences to local functions go through the local PLT table;
# a direct call to one of them (through a stub) and the TOC-relative
# address of another (the assembler names them by their section symbols)
# reach the functions too. A local PLT sequence with an addend, which a slot
# cannot hold, is an error.
# (The assembler names no PLT16 types in .reloc: the ADDR16 records are
# patched into PLT16_HA and PLT16_LO_DS.)
write_file localplt.s <<'ASM'
        .abiversion 2
        .text
        .globl main
        .type main, @function
main:
        addis 2, 12, .TOC.-main@ha
        addi 2, 2, .TOC.-main@l
        .localentry main, .-main
        mflr 0
        std 0, 16(1)
        std 31, -8(1)
        stdu 1, -48(1)
        bl f
        nop
        mr 31, 3
.La:    addis 12, 2, 0
        .reloc .La, R_PPC64_ADDR16_HA, f
.Lb:    ld 12, 0(12)
        .reloc .Lb, R_PPC64_ADDR16_LO_DS, f
        mtctr 12
        bctrl
        add 31, 3, 31
.Lc:    addis 12, 2, 0
        .reloc .Lc, R_PPC64_ADDR16_HA, h
.Ld:    ld 12, 0(12)
        .reloc .Ld, R_PPC64_ADDR16_LO_DS, h
        mtctr 12
        bctrl
        add 3, 3, 31
        addis 4, 2, h@toc@ha
        addi 4, 4, h@toc@l
        addi 1, 1, 48
        ld 0, 16(1)
        ld 31, -8(1)
        mtlr 0
        blr
        .section .text.f, "ax", @progbits
        .type f, @function
f:      li 3, 9
        blr
        .section .text.h, "ax", @progbits
        .type h, @function
h:      li 3, 4
        blr
ASM
# The same with f behind another function in its section: an addend.
sed 's/^f:      li 3, 9/g:      blr\nf:      li 3, 9/' localplt.s > addendplt.s
for src in localplt addendplt; do
  compile_for powerpc64le-linux-gnu $src.o $src.s
  python3 "$QUARN_SOURCE_DIR/tests/linker/targets/powerpc/plt16_records.py" $src.o
done
for form in exe pie; do
  case $form in
    exe) args=("$S/lib/crt1.o" "$S/lib/crti.o" "$GCC/crtbegin.o" localplt.o "$GCC/crtend.o") ;;
    pie) args=(-pie "$S/lib/Scrt1.o" "$S/lib/crti.o" "$GCC/crtbeginS.o" localplt.o
               "$GCC/crtendS.o") ;;
  esac
  run_capture link "$QUARN" --dynamic-linker /lib64/ld64.so.2 -o "localplt.$form" "${args[@]}" \
    -L"$S/lib" -L"$GCC" -lc "$S/lib/crtn.o"
  expect_eq "local PLT sequence $form: link ($link_err)" 0 "$link_status"
  run_capture run qemu-ppc64le -L "$S" "./localplt.$form"
  expect_eq "local PLT sequence $form: direct call and PLT calls" 22 "$run_status"
done
run_bounded link "$QUARN" -pie --dynamic-linker /lib64/ld64.so.2 -o addendplt.pie \
  "$S/lib/Scrt1.o" "$S/lib/crti.o" "$GCC/crtbeginS.o" addendplt.o -L"$S/lib" -L"$GCC" -lc \
  "$GCC/crtendS.o" "$S/lib/crtn.o"
expect_clean_failure "local PLT sequence with an addend" link \
  "addendplt.o: PLT relocation 31 against local symbol" addendplt.pie

# Static glibc on ppc64le: the string functions are IFUNCs resolved at
# start-up through the IFUNC table, and TLS lives in the executable.
T=powerpc64le-linux-gnu
write_file static.c <<'C'
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
__thread int tv = 7;
static __thread char buf[32];
int main(int argc, char** argv)
{
  tv += argc;
  strcpy(buf, "static");
  char* d = strdup(buf);
  printf("%s %d %d %d\n", d, tv, (int)strlen(argv[0]) > 0, memcmp(buf, d, 6));
  free(d);
  return 0;
}
C
compile_for $T static.o static.c -O2
run_capture link clang --target=$T -static --ld-path="$QUARN" static.o -o static.exe
expect_eq "static link status ($link_err)" 0 "$link_status"
run_capture run qemu-ppc64le ./static.exe a
expect_eq "static output" "static 9 1 0" "$run_out"
capture rel llvm-readelf -r static.exe
expect_contains "IFUNC table relocations" "R_PPC64_IRELATIVE" "$rel"

# C++ exceptions through the C++ runtimes of the cross libraries, with no
# C++ headers (cxx_exceptions.test.sh covers programs that use them).
if [ -f /usr/$T/lib/libstdc++.so.6 ]; then
  write_file ex.cc <<'CXX'
extern "C" int printf(const char*, ...);
struct Guard { int* n; ~Guard() { ++*n; } };
int unwound = 0;
[[gnu::noinline]] int level2(int n) { Guard g{ &unwound }; if (n > 1) throw n * 10; return n; }
[[gnu::noinline]] int level1(int n) { Guard g{ &unwound }; return level2(n + 1) + 1; }
int main()
{
  int seen = 0;
  for (int i = 0; i < 3; ++i)
    try { seen += level1(i); } catch (int v) { printf("caught %d\n", v); }
  try { throw 4.5; } catch (double d) { printf("double %g\n", d); }
  printf("seen %d unwound %d\n", seen, unwound);
  return 0;
}
CXX
  for flavour in "ppc64le powerpc64le-linux-gnu qemu-ppc64le" \
                 "ppc64 powerpc64-linux-gnu qemu-ppc64 -mabi=elfv1" \
                 "ppc32 powerpc-linux-gnu qemu-ppc -fPIC -msecure-plt"; do
    # shellcheck disable=SC2086
    set -- $flavour
    name=$1 triple=$2 qemu=$3
    shift 3
    require_files /usr/$triple/lib/libstdc++.so.6
    clang++ --target=$triple -O2 "$@" -c ex.cc -o "$name-ex.o" \
      || fail "clang++ could not compile ex.cc"
    run_capture link clang++ --target=$triple -B/usr/$triple/lib -L/usr/$triple/lib \
      --ld-path="$QUARN" -nostdlib++ "$name-ex.o" /usr/$triple/lib/libstdc++.so.6 \
      -o "$name-ex.exe"
    expect_eq "$name C++ link status ($link_err)" 0 "$link_status"
    run_capture run $qemu -L /usr/$triple "./$name-ex.exe"
    expect_eq "$name C++ exceptions" "caught 20
caught 30
double 4.5
seen 2 unwound 6" "$run_out"
  done
fi

# --plt-localentry: a shared-library function that sets up no TOC pointer
# (local entry 0) is called through a stub that does not save r2, and
# DT_PPC64_OPT tells the dynamic linker so.
write_file inc.c <<'C'
int inc(int x) { return x + 1; }
C
write_file useinc.c <<'C'
#include <stdio.h>
int inc(int);
int main(void) { printf("inc %d\n", inc(41)); return 0; }
C
S=/usr/$T
GCC=$(ls -d /usr/lib/gcc-cross/$T/* | sort -V | tail -n 1)
compile_for $T inc.o inc.c -O2 -fPIC
compile_for $T useinc.o useinc.c -O2
mkdir -p incdir
run_capture link "$QUARN" -shared -o incdir/libinc.so inc.o
expect_eq "libinc link status ($link_err)" 0 "$link_status"
for opt in --plt-localentry --no-plt-localentry; do
  run_capture link "$QUARN" $opt --dynamic-linker /lib64/ld64.so.2 -o useinc.exe \
    "$S/lib/crt1.o" "$S/lib/crti.o" "$GCC/crtbegin.o" useinc.o incdir/libinc.so -L"$S/lib" \
    -L"$GCC" -lc "$GCC/crtend.o" "$S/lib/crtn.o"
  expect_eq "$opt: link status ($link_err)" 0 "$link_status"
  run_capture run env LD_LIBRARY_PATH=incdir qemu-ppc64le -L "$S" ./useinc.exe
  expect_eq "$opt: output" "inc 42" "$run_out"
  capture dis llvm-objdump -d --no-show-raw-insn useinc.exe
  stub=$(sed -n '/plt_call.inc>:/,/^$/p' <<< "$dis")
  capture dyn llvm-readelf -d useinc.exe
  if [ $opt = --plt-localentry ]; then
    expect_not_contains "localentry:0 stub keeps r2 where it is" "std 2, 24(1)" "$stub"
    expect_contains "DT_PPC64_OPT says so" "0x70000003) 0x4" "$dyn"
  else
    expect_contains "ordinary stub saves r2" "std 2, 24(1)" "$stub"
    expect_not_contains "no DT_PPC64_OPT" "0x70000003" "$dyn"
  fi
done

# A shared library that could use such stubs but calls only a function
# that sets up its TOC pointer announces nothing: the slot kept for the tag
# ends .dynamic as one more DT_NULL, and the library loads and runs.
write_file tocfn.c <<'C'
int base = 40;
int addbase(int x) { return x + base; }
C
write_file calladd.c <<'C'
int addbase(int);
int call_add(int x) { return addbase(x) + 1; }
C
write_file useadd.c <<'C'
#include <stdio.h>
int call_add(int);
int main(void) { printf("add %d\n", call_add(1)); return 0; }
C
compile_for $T tocfn.o tocfn.c -O2 -fPIC
compile_for $T calladd.o calladd.c -O2 -fPIC
compile_for $T useadd.o useadd.c -O2
mkdir -p adddir
run_capture link "$QUARN" -shared -o adddir/libtocfn.so tocfn.o
expect_eq "libtocfn link status ($link_err)" 0 "$link_status"
run_capture link "$QUARN" -shared --plt-localentry -o adddir/libcalladd.so calladd.o \
  adddir/libtocfn.so
expect_eq "libcalladd link status ($link_err)" 0 "$link_status"
capture dis llvm-objdump -d --no-show-raw-insn adddir/libcalladd.so
expect_contains "stub for a function with a TOC set-up saves r2" "std 2, 24(1)" \
  "$(sed -n '/plt_call.addbase>:/,/^$/p' <<< "$dis")"
capture dyn llvm-readelf -d adddir/libcalladd.so
expect_not_contains "no DT_PPC64_OPT when no stub needs it" "0x70000003" "$dyn"
run_capture link "$QUARN" --dynamic-linker /lib64/ld64.so.2 -o useadd.exe "$S/lib/crt1.o" \
  "$S/lib/crti.o" "$GCC/crtbegin.o" useadd.o adddir/libcalladd.so adddir/libtocfn.so \
  -L"$S/lib" -L"$GCC" -lc "$GCC/crtend.o" "$S/lib/crtn.o"
expect_eq "useadd link status ($link_err)" 0 "$link_status"
run_capture run env LD_LIBRARY_PATH=adddir qemu-ppc64le -L "$S" ./useadd.exe
expect_eq "library with the dropped tag runs" "add 42" "$run_out"

# General-dynamic TLS in a shared library linked against the dynamic
# linker, which offers __tls_get_addr_opt: the calls go through the
# optimised stubs (their head returns early for an already set up module)
# and DT_PPC64_OPT / DT_PPC_OPT say so; the program reads the variables.
write_file tlslib.c <<'C'
__thread int tcount = 5;
static __thread int tl = 2;
int bump(int x) { tcount += x; tl++; return tcount * 10 + tl; }
C
write_file usetls.c <<'C'
#include <stdio.h>
int bump(int);
extern __thread int tcount;
int main(void) { printf("bump %d %d\n", bump(3), bump(1)); printf("tcount %d\n", tcount); return 0; }
C
for flavour in "ppc64le powerpc64le-linux-gnu qemu-ppc64le /lib64/ld64.so.2 0x70000003" \
               "ppc64 powerpc64-linux-gnu qemu-ppc64 /lib64/ld64.so.1 0x70000003 -mabi=elfv1" \
               "ppc32 powerpc-linux-gnu qemu-ppc /lib/ld.so.1 0x70000001 -msecure-plt"; do
  # shellcheck disable=SC2086
  set -- $flavour
  name=$1 triple=$2 qemu=$3 dl=$4 tag=$5
  shift 5
  S=/usr/$triple
  GCC=$(ls -d /usr/lib/gcc-cross/$triple/* | sort -V | tail -n 1)
  compile_for "$triple" "$name-tlslib.o" tlslib.c -O2 -fPIC "$@"
  compile_for "$triple" "$name-usetls.o" usetls.c -O2 -fPIC "$@"
  mkdir -p "$name-tls"
  run_capture link "$QUARN" -shared -o "$name-tls/libtl.so" "$name-tlslib.o" "$S$dl"
  expect_eq "$name TLS library link status ($link_err)" 0 "$link_status"
  capture syms llvm-readelf -s --wide "$name-tls/libtl.so"
  expect_contains "$name: calls go to the optimised stub" "__tls_get_addr_opt" \
    "$(grep plt_call <<< "$syms" || true)"
  capture dyn llvm-readelf -d "$name-tls/libtl.so"
  expect_contains "$name: the optimisation is announced" "$tag" "$dyn"
  run_capture link "$QUARN" --dynamic-linker "$dl" -o "$name-tls.exe" "$S/lib/crt1.o" \
    "$S/lib/crti.o" "$GCC/crtbegin.o" "$name-usetls.o" "$name-tls/libtl.so" -L"$S/lib" \
    -L"$GCC" -lc "$GCC/crtend.o" "$S/lib/crtn.o"
  expect_eq "$name TLS program link status ($link_err)" 0 "$link_status"
  run_capture run env LD_LIBRARY_PATH="$name-tls" $qemu -L "$S" "./$name-tls.exe"
  expect_eq "$name: TLS through the optimised stubs" "bump 83 94
tcount 9" "$run_out"
done

# A call through a PLT stub must leave room to restore the TOC pointer.
write_file nonop.s <<'S'
  .abiversion 2
  .text
  .globl main
main:
  addis 2, 12, .TOC.-main@ha
  addi 2, 2, .TOC.-main@l
  .localentry main, .-main
  mflr 0
  std 0, 16(1)
  stdu 1, -32(1)
  bl abort
  li 3, 0
  addi 1, 1, 32
  blr
S
compile_for powerpc64le-linux-gnu nonop.o nonop.s
S=/usr/powerpc64le-linux-gnu
GCC=$(ls -d /usr/lib/gcc-cross/powerpc64le-linux-gnu/* | sort -V | tail -n 1)
run_capture link "$QUARN" --dynamic-linker /lib64/ld64.so.2 -o nonop.exe "$S/lib/crt1.o" \
  "$S/lib/crti.o" "$GCC/crtbegin.o" nonop.o -L"$S/lib" -L"$GCC" -lc "$GCC/crtend.o" \
  "$S/lib/crtn.o"
expect_eq "call without nop fails the link" 1 "$link_status"
expect_contains "call without nop message" "call lacks nop, can't restore toc; recompile with -fPIC" "$link_err"

# A program's own IFUNC, called and taken as a function pointer, in
# executables, PIEs and static executables of each flavour: calls go
# through the IFUNC table, addresses resolve to the implementation.
write_file ifn.c <<'C'
#include <stdio.h>
static int impl(int x) { return x * 7; }
static int (*resolve_f(void))(int) { return impl; }
int f(int) __attribute__((ifunc("resolve_f")));
int (*fp)(int) = f;
int main(void) { printf("ifunc %d %d\n", f(6), fp(2)); return 0; }
C
for flavour in "${DYNAMIC_FLAVOURS[@]}"; do
  set_flavour "$flavour"
  compile_for "$triple" "$name-ifn.o" ifn.c -O2 "${flags[@]}"
  compile_for "$triple" "$name-ifn-pie.o" ifn.c -O2 -fPIE "${flags[@]}"
  for form in exe pie static; do
    case $form in
      exe) args=(--dynamic-linker "$dl" "$S/lib/crt1.o" "$S/lib/crti.o" "$GCC/crtbegin.o"
                 "$name-ifn.o" -L"$S/lib" -L"$GCC" -lc "$GCC/crtend.o" "$S/lib/crtn.o") ;;
      pie) args=(-pie --dynamic-linker "$dl" "$S/lib/Scrt1.o" "$S/lib/crti.o" "$GCC/crtbeginS.o"
                 "$name-ifn-pie.o" -L"$S/lib" -L"$GCC" -lc "$GCC/crtendS.o" "$S/lib/crtn.o") ;;
      static) args=(-static "$S/lib/crt1.o" "$S/lib/crti.o" "$GCC/crtbeginT.o" "$name-ifn.o"
                    -L"$S/lib" -L"$GCC" --start-group -lc -lgcc -lgcc_eh --end-group
                    "$GCC/crtend.o" "$S/lib/crtn.o") ;;
    esac
    run_capture link "$QUARN" -o "$name-ifn.$form" "${args[@]}"
    expect_eq "$name IFUNC $form: link status ($link_err)" 0 "$link_status"
    run_capture run $qemu -L "$S" "./$name-ifn.$form"
    expect_eq "$name IFUNC $form: output" "ifunc 42 14" "$run_out"
  done
done

# Enough PLT entries that the glink branch table is more than its last
# eight fall-through words: every call is bound lazily through its entry.
for flavour in "ppc64le powerpc64le-linux-gnu qemu-ppc64le /lib64/ld64.so.2" \
               "ppc64 powerpc64-linux-gnu qemu-ppc64 /lib64/ld64.so.1 -mabi=elfv1" \
               "ppc32 powerpc-linux-gnu qemu-ppc /lib/ld.so.1 -fPIC -msecure-plt" \
               "ppc32nopic powerpc-linux-gnu qemu-ppc /lib/ld.so.1"; do
  # shellcheck disable=SC2086
  set -- $flavour
  name=$1 triple=$2 qemu=$3 dl=$4
  shift 4
  S=/usr/$triple
  GCC=$(ls -d /usr/lib/gcc-cross/$triple/* | sort -V | tail -n 1)
  compile_for "$triple" "$name-many.o" "$QUARN_SOURCE_DIR/tests/linker/targets/powerpc/many_calls.c" \
    -O1 -fno-builtin "$@"
  run_capture link "$QUARN" --dynamic-linker "$dl" -o "$name-many.exe" "$S/lib/crt1.o" \
    "$S/lib/crti.o" "$GCC/crtbegin.o" "$name-many.o" -L"$S/lib" -L"$GCC" -lc \
    "$GCC/crtend.o" "$S/lib/crtn.o"
  expect_eq "$name many calls: link status ($link_err)" 0 "$link_status"
  capture relocs llvm-readelf -r "$name-many.exe"
  expect_eq "$name: PLT entries" 26 "$(grep -c JMP_SLOT <<< "$relocs")"
  run_capture run $qemu -L "$S" "./$name-many.exe"
  expect_eq "$name: lazily bound calls" "[220]
done" "$run_out"
done
