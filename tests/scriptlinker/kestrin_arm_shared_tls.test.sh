# kestrin links thread-local data across modules: a shared object of ours
# reaches its own variables general-dynamic, local-dynamic and
# initial-exec, a program reaches the library's general-dynamic and
# initial-exec, and the library sets the C library's errno. Each program
# runs under qemu (threads included) and behaves as the same program
# linked, with its library, by quarn.
source "$QUARN_E2E_LIB"

source "$QUARN_SOURCE_DIR/tests/scriptlinker/kestrin-arm-common.sh"

write_file tlslib.c <<'SRC'
#include <errno.h>
#include <stdlib.h>
__thread int tls_shared = 5;
static __thread int tls_local = 7;
__thread int tls_bss;
int lib_tls_sum(void) { tls_local += 1; tls_bss += 2; return tls_shared + tls_local + tls_bss; }
int *lib_tls_addr(void) { return &tls_shared; }
int lib_errno(void) { errno = 0; strtol("99999999999999999999", 0, 10); return errno == ERANGE; }
SRC
# Initial-exec from a shared object: its own static variable and its
# exported one, at fixed distances from the thread pointer.
write_file tlsie.c <<'SRC'
extern __thread int tls_shared __attribute__((tls_model("initial-exec")));
static __thread int tls_ie_local __attribute__((tls_model("initial-exec"))) = 3;
int lib_ie_sum(void) { return tls_shared + ++tls_ie_local; }
SRC
# Local-dynamic (which the compiler does not emit for ARM): one call for the
# module's block, then two variables at their offsets in it.
write_file tlsld.s <<'SRC'
	.syntax unified
	.arm
	.section .tdata,"awT",%progbits
	.p2align 2
ld_a:	.word 30
ld_b:	.word 12
	.text
	.globl lib_ld_sum
	.type lib_ld_sum,%function
	.p2align 2
lib_ld_sum:
	push {r4, r5, r11, lr}
	ldr r0, .Lgot
.Lpc:	add r0, pc, r0
	bl __tls_get_addr(PLT)
	ldr r1, .Loff_a
	ldr r2, .Loff_b
	ldr r3, [r0, r1]
	ldr r4, [r0, r2]
	add r5, r4, #1
	str r5, [r0, r2]
	add r0, r3, r4
	pop {r4, r5, r11, pc}
	.p2align 2
.Lgot:	.word ld_a(tlsldm) + (. - .Lpc - 8)
.Loff_a: .word ld_a(tlsldo)
.Loff_b: .word ld_b(tlsldo)
	.size lib_ld_sum, .-lib_ld_sum
	.section .note.GNU-stack,"",%progbits
SRC
write_file main.c <<'SRC'
#include <pthread.h>
#include <stdio.h>
extern __thread int tls_shared;
extern __thread int tls_bss;
int lib_tls_sum(void);
int *lib_tls_addr(void);
int lib_errno(void);
int lib_ld_sum(void);
int lib_ie_sum(void);
static void report(const char *who) {
  int ld1 = lib_ld_sum(), ld2 = lib_ld_sum(), ie1 = lib_ie_sum(), ie2 = lib_ie_sum();
  printf("%s ld %d %d ie %d %d\n", who, ld1, ld2, ie1, ie2);
}
static void *worker(void *arg) {
  tls_shared = 100;
  printf("thread sum %d same %d\n", lib_tls_sum(), lib_tls_addr() == &tls_shared);
  report("thread");
  return arg;
}
int main(void) {
  printf("sum %d\n", lib_tls_sum());
  tls_shared = 10;
  tls_bss += 1;
  printf("sum %d same %d\n", lib_tls_sum(), lib_tls_addr() == &tls_shared);
  pthread_t t;
  pthread_create(&t, 0, worker, 0);
  pthread_join(t, 0);
  printf("main again %d errno %d\n", lib_tls_sum(), lib_errno());
  report("main");
  return 0;
}
SRC
expected="sum 15
sum 24 same 1
thread sum 110 same 1
thread ld 42 43 ie 104 105
main again 27 errno 1
main ld 42 43 ie 14 15"

compile_arm tlslib.o tlslib.c -fPIC
compile_arm tlsie.o tlsie.c -fPIC
compile_arm tlsld.o tlsld.s
compile_arm main_gd.o main.c -fPIC
compile_arm main_ie.o main.c -fPIE
capture lib_relocs llvm-objdump -r tlslib.o tlsie.o tlsld.o main_gd.o main_ie.o
for type in R_ARM_TLS_GD32 R_ARM_TLS_IE32 R_ARM_TLS_LDM32 R_ARM_TLS_LDO32; do
  expect_contains "the fixtures use $type" "$type" "$lib_relocs"
done

# The library by kestrin directly (k/) and by quarn (q/), each program
# against its own linker's library.
mkdir k q
run_capture lk "$KESTRIN" -shared -soname libtls.so -o k/libtls.so tlslib.o tlsie.o tlsld.o \
  -L"$ARM_SYSROOT/lib" -lc
expect_eq "kestrin links the library" "0 " "$lk_status $lk_err"
run_capture lq clang --target=$ARM_TRIPLE -mfloat-abi=hard --ld-path="$QUARN" -shared \
  -Wl,-soname,libtls.so tlslib.o tlsie.o tlsld.o -o q/libtls.so
expect_eq "quarn links the library" "0" "$lq_status"

for model in gd ie; do
  for linker in k q; do
    ld="$KESTRIN"
    [ $linker = q ] && ld="$QUARN"
    run_capture link clang --target=$ARM_TRIPLE -mfloat-abi=hard --ld-path="$ld" -pie \
      main_$model.o -L$linker -ltls -Wl,-rpath,"$PWD/$linker" -lpthread -o $linker/$model
    expect_eq "$linker/$model links" "0" "$link_status"
    run_capture run run_arm $linker/$model
    expect_eq "$linker/$model output" "$expected" "$run_out"
    expect_eq "$linker/$model status" "0" "$run_status"
  done
done

# The library: module numbers for the general- and local-dynamic pairs (by
# symbol for exported variables, with no symbol for its own), offsets by
# symbol, thread-pointer offsets for initial-exec, and the static-TLS flag
# that initial-exec asks for.
capture lib_dyn llvm-readelf -d -r --dyn-syms k/libtls.so
expect_contains "module of an exported variable" "R_ARM_TLS_DTPMOD32     00000000   tls_shared" "$lib_dyn"
expect_contains "offset of an exported variable" "R_ARM_TLS_DTPOFF32     00000000   tls_shared" "$lib_dyn"
expect_contains "thread-pointer offset of an exported variable" "R_ARM_TLS_TPOFF32      00000000   tls_shared" "$lib_dyn"
own_module=$(grep -c 'R_ARM_TLS_DTPMOD32 *$' <<< "$lib_dyn" || true)
expect_eq "module words of the library's own variables (one GD, one LD)" "2" "$own_module"
expect_contains "static TLS" "STATIC_TLS" "$lib_dyn"
# Thread-local symbols, dynamic and not, hold offsets in the template, not
# addresses.
capture lib_syms llvm-readelf --dyn-syms --symbols k/libtls.so
tls_value=$(awk '$4 == "TLS" && $8 == "tls_shared" { print $2 }' <<< "$lib_syms" | sort -u)
expect_eq "tls_shared is the template's first word" "00000000" "$tls_value"

# The programs: the library's variable by module and offset (GD) or by
# thread-pointer offset (IE), both through its dynamic symbol.
capture gd_relocs llvm-readelf -r k/gd
expect_contains "program GD module" "R_ARM_TLS_DTPMOD32     00000000   tls_shared" "$gd_relocs"
expect_contains "program GD offset" "R_ARM_TLS_DTPOFF32     00000000   tls_shared" "$gd_relocs"
capture ie_relocs llvm-readelf -r k/ie
expect_contains "program IE" "R_ARM_TLS_TPOFF32      00000000   tls_shared" "$ie_relocs"

# Local-exec code puts the variable at a distance from the thread pointer
# that only a program knows: a shared object of it is refused.
write_file le.c <<'SRC'
static __thread int counter;
int next_count(void) { return ++counter; }
SRC
compile_arm le.o le.c -fno-pic
capture le_relocs llvm-objdump -r le.o
expect_contains "the fixture is local-exec" "R_ARM_TLS_LE32" "$le_relocs"
run_capture lle "$KESTRIN" -shared -o le.so le.o
expect_eq "local-exec in a shared object fails" "1" "$lle_status"
expect_contains "and names the place" "le.o:(.text+0x" "$lle_err"
expect_contains "and says why" "relocation R_ARM_TLS_LE32 cannot be used in a shared object" "$lle_err"
[ ! -e le.so ] || fail "the refused shared object was left behind"

# Thread-local words an object holds itself (not GOT entries; quarn refuses
# them in objects): module, offset and thread-pointer offset of the
# library's exported variable, all left to the loader, right in every
# thread.
write_file words.s <<'SRC'
	.globl tls_shared
	.type tls_shared,%tls_object
	.data
	.globl tls_words
	.p2align 2
tls_words:
	.reloc ., R_ARM_TLS_DTPMOD32, tls_shared
	.word 0
	.reloc ., R_ARM_TLS_DTPOFF32, tls_shared
	.word 0
	.reloc ., R_ARM_TLS_TPOFF32, tls_shared
	.word 0
	.section .note.GNU-stack,"",%progbits
SRC
write_file words_check.c <<'SRC'
extern __thread int tls_shared;
extern unsigned tls_words[3];
struct tls_index { unsigned long module, offset; };
void *__tls_get_addr(struct tls_index *);
int lib_words_ok(void) {
  struct tls_index ti = { tls_words[0], tls_words[1] };
  char *tp = __builtin_thread_pointer();
  return (__tls_get_addr(&ti) == &tls_shared) + 2 * (tp + tls_words[2] == (char *)&tls_shared);
}
SRC
write_file words_main.c <<'SRC'
#include <pthread.h>
#include <stdio.h>
int lib_words_ok(void);
static void *worker(void *a) { printf("thread %d\n", lib_words_ok()); return a; }
int main(void) {
  printf("main %d\n", lib_words_ok());
  pthread_t t;
  pthread_create(&t, 0, worker, 0);
  pthread_join(t, 0);
  return 0;
}
SRC
compile_arm words.o words.s
compile_arm words_check.o words_check.c -fPIC
compile_arm words_main.o words_main.c -fPIE
mkdir w
run_capture lw "$KESTRIN" -shared -o w/libwords.so tlslib.o words.o words_check.o \
  -L"$ARM_SYSROOT/lib" -lc
expect_eq "kestrin links the words library" "0 " "$lw_status $lw_err"
capture words_dyn llvm-readelf -r -d w/libwords.so
words_relocs=$(awk '$1 ~ /^[0-9a-f]+$/ && NF == 5 { print $3, $5 }' <<< "$words_dyn")
for type in R_ARM_TLS_DTPMOD32 R_ARM_TLS_DTPOFF32 R_ARM_TLS_TPOFF32; do
  expect_contains "the words get $type" "$type tls_shared" "$words_relocs"
done
expect_contains "a thread-pointer offset asks for static TLS" "STATIC_TLS" "$words_dyn"
run_capture lwp clang --target=$ARM_TRIPLE -mfloat-abi=hard --ld-path="$KESTRIN" -pie words_main.o \
  -Lw -lwords -Wl,-rpath,"$PWD/w" -lpthread -o w/prog
expect_eq "the words program links" "0 " "$lwp_status $lwp_err"
run_capture run run_arm w/prog
expect_eq "the words locate tls_shared in every thread" "main 3
thread 3" "$run_out"

# A C++ library of ours: a thread_local container (reached through the
# library's TLS wrapper), a virtual call into it, and an exception thrown in
# it and caught in the program.
write_file cxlib.cc <<'SRC'
#include <stdexcept>
#include <string>
#include <vector>
struct Shape { virtual ~Shape() {} virtual int area() const = 0; };
struct Square : Shape { int s; Square(int s) : s(s) {} int area() const override { return s * s; } };
Shape *make_square(int s) {
  if (s < 0)
    throw std::invalid_argument("negative side " + std::to_string(s));
  return new Square(s);
}
thread_local std::vector<int> history;
int remember(int v) { history.push_back(v); return (int)history.size(); }
SRC
write_file cxmain.cc <<'SRC'
#include <iostream>
#include <stdexcept>
#include <thread>
struct Shape { virtual ~Shape() {} virtual int area() const = 0; };
Shape *make_square(int s);
int remember(int v);
int main() {
  try {
    Shape *p = make_square(3);
    std::cout << p->area() << "\n";
    delete p;
    make_square(-2);
  } catch (const std::exception &e) {
    std::cout << "caught " << e.what() << "\n";
  }
  remember(1);
  std::thread([] { std::cout << "thread history " << remember(5) << "\n"; }).join();
  std::cout << "history " << remember(2) << std::endl;
}
SRC
compile_arm cxlib.o cxlib.cc -fPIC
compile_arm cxmain.o cxmain.cc -fPIE
for linker in k q; do
  ld="$KESTRIN"
  [ $linker = q ] && ld="$QUARN"
  run_capture lcx clang++ --target=$ARM_TRIPLE -mfloat-abi=hard --ld-path="$ld" -shared cxlib.o \
    -o $linker/libcx.so
  expect_eq "$linker/libcx.so links" "0" "$lcx_status"
  run_capture lcx clang++ --target=$ARM_TRIPLE -mfloat-abi=hard --ld-path="$ld" -pie cxmain.o \
    -L$linker -lcx -Wl,-rpath,"$PWD/$linker" -lpthread -o $linker/cx
  expect_eq "$linker/cx links" "0" "$lcx_status"
  run_capture run run_arm $linker/cx
  expect_eq "$linker/cx output" "9
caught negative side -2
thread history 1
history 2" "$run_out"
done
