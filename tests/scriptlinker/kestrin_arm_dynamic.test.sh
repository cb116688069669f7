# kestrin links ARM programs against the shared C library: calls through the
# PLT, GOT entries the loader fills, relative relocations in position-
# independent outputs, and a shared object of our own; each program runs
# under qemu and behaves as the same program linked by quarn.
source "$QUARN_E2E_LIB"

source "$QUARN_SOURCE_DIR/tests/scriptlinker/kestrin-arm-common.sh"

# printf and puts from the shared C library; a function pointer and a
# string table the loader relocates in a PIE.
write_file hello.c <<'SRC'
#include <stdio.h>
static const char *words[] = {"one", "two"};
int (*say)(const char *) = puts;
int main(int argc, char **argv) {
  printf("hello %d %s\n", argc + 2, words[argc]);
  say(words[0]);
  return 5;
}
SRC
compile_arm hello.o hello.c
compile_arm hello_pic.o hello.c -fPIE
link_both hello clang -no-pie hello.o
same_behaviour hello "hello 3 two
one" 5
link_both hello_pie clang -pie hello_pic.o
same_behaviour hello_pie "hello 3 two
one" 5

for exe in hello.k hello_pie.k; do
  capture dyn llvm-readelf -d -r "$exe"
  expect_contains "$exe: needs the C library" "libc.so.6" "$dyn"
  expect_contains "$exe: PLT slots" "R_ARM_JUMP_SLOT" "$dyn"
  expect_contains "$exe: PLT's GOT" "PLTGOT" "$dyn"
done
capture pie_dyn llvm-readelf -h -d -r hello_pie.k
expect_contains "PIE is position-independent" "DYN (Shared object file)" "$pie_dyn"
expect_contains "PIE's own addresses move with it" "R_ARM_RELATIVE" "$pie_dyn"

# A shared object of ours: it calls into the C library and keeps a global
# the program reaches through the GOT.
write_file lib.c <<'SRC'
#include <stdio.h>
int counter = 40;
int bump(int by) { counter += by; printf("bumped to %d\n", counter); return counter; }
SRC
write_file main.c <<'SRC'
extern int counter;
int bump(int);
int main(void) { bump(1); return bump(counter - 40) == 42 ? 0 : 1; }
SRC
compile_arm lib.o lib.c -fPIC
compile_arm main.o main.c -fPIE
run_capture lso clang --target=$ARM_TRIPLE -mfloat-abi=hard --ld-path="$KESTRIN" -shared lib.o \
  -o libown.so
expect_eq "shared object links" "0 " "$lso_status $lso_err"
link_both own clang -pie main.o -L. -lown -Wl,-rpath,"$PWD"
same_behaviour own "bumped to 41
bumped to 42" 0

# A call to a weak function no library defines at link time goes through
# the PLT: the library the program finds at run time may define it.
write_file hook_none.c <<'SRC'
int hook_version = 1;
SRC
write_file hook_some.c <<'SRC'
#include <stdio.h>
int hook_version = 2;
void hook(int x) { printf("hook %d\n", x); }
SRC
write_file weak_call.c <<'SRC'
#include <stdio.h>
extern void hook(int) __attribute__((weak));
int main(void) {
  if (hook) hook(7); else puts("no hook");
  return 0;
}
SRC
mkdir -p hook_link hook_run
for v in none some; do
  compile_arm hook_$v.o hook_$v.c -fPIC
  run_capture lso clang --target=$ARM_TRIPLE -mfloat-abi=hard --ld-path="$KESTRIN" -shared \
    -Wl,-soname,libhook.so hook_$v.o -o libhook_$v.so
  expect_eq "hook library $v links" "0 " "$lso_status $lso_err"
done
cp libhook_none.so hook_link/libhook.so
compile_arm weak_call.o weak_call.c -fPIE
link_both weak_call clang -pie weak_call.o -Lhook_link -Wl,--no-as-needed -lhook \
  -Wl,-rpath,"$PWD/hook_run"
cp libhook_none.so hook_run/libhook.so
same_behaviour weak_call "no hook" 0
cp libhook_some.so hook_run/libhook.so
same_behaviour weak_call "hook 7" 0

# The same program built without -fPIE addresses counter itself: it gets a
# copy the shared object's code uses too.
compile_arm main_fixed.o main.c -fno-pic
link_both own_fixed clang -no-pie main_fixed.o -L. -lown -Wl,-rpath,"$PWD"
same_behaviour own_fixed "bumped to 41
bumped to 42" 0
capture copy_relocs llvm-readelf -r own_fixed.k
expect_contains "counter is copied" "R_ARM_COPY" "$copy_relocs"

# C++ against the shared C++ library: iostream, exceptions unwinding through
# the personality routine the unwind tables reach by the PLT; the library's
# own name (its soname) goes in the program's needed list.
write_file cx.cc <<'SRC'
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>
int f(int x) { if (x > 2) throw std::runtime_error("too big " + std::to_string(x)); return x; }
int main() {
  std::vector<int> v{1, 2, 3};
  int s = 0;
  for (int x : v)
    try { s += f(x); } catch (const std::exception &e) { std::cout << "caught " << e.what() << "\n"; }
  std::cout << "sum " << s << std::endl;
  return 0;
}
SRC
compile_arm cx.o cx.cc
link_both cx clang++ -pie cx.o
same_behaviour cx "caught too big 3
sum 3" 0
capture cx_dyn llvm-readelf -d cx.k
expect_contains "C++ library by its soname" "[libstdc++.so.6]" "$cx_dyn"

# The same C++ built for a fixed address: std::cout and the type info are
# copied into the program, and the destructors whose addresses the code
# takes are named by their PLT entries in the dynamic symbols.
compile_arm cx_fixed.o cx.cc -fno-pic
link_both cx_fixed clang++ -no-pie cx_fixed.o
same_behaviour cx_fixed "caught too big 3
sum 3" 0
capture cx_fixed_syms llvm-readelf -r --dyn-syms cx_fixed.k
expect_contains "std::cout is copied" "R_ARM_COPY" "$cx_fixed_syms"
plt_named=$(awk '$8 ~ /^_ZNSt8ios_base4InitD1Ev/ && $7 == "UND" { print $2 }' <<< "$cx_fixed_syms")
[ -n "$plt_named" ] && [ "$plt_named" != "00000000" ] \
  || fail "the dynamic symbol of a function whose address the code takes names no PLT entry: [$plt_named]"

# Thumb code's tail call (B.W) to puts cannot change state itself: it goes
# through a stub to the ARM PLT entry.
write_file thumb.c <<'SRC'
#include <stdio.h>
__attribute__((noinline)) int shout(const char *s) { return puts(s); }
int main(void) { shout("thumb tail call"); return 0; }
SRC
compile_arm thumb.o thumb.c -mthumb -O2
capture thumb_relocs llvm-objdump -r thumb.o
expect_contains "the fixture tail-calls from Thumb" "R_ARM_THM_JUMP24" "$thumb_relocs"
link_both thumb clang -pie thumb.o
same_behaviour thumb "thumb tail call" 0
