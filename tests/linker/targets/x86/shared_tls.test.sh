# A shared object of our own, loaded by executables that quarn links too:
# thread-local data of the library reached by general-dynamic,
# local-dynamic and descriptor code (and of the executable by initial- and
# local-exec code), calls through the PLT both ways, an indirect function of
# the library called and taken as a pointer, and data of the library copied
# into a position-dependent executable.
source "$QUARN_E2E_LIB"

write_file lib.c <<'C'
#include <stdio.h>

__thread int lib_tls = 10;
static __thread int lib_tls_local = 20;
int lib_data = 7;

int lib_bump(void) { return ++lib_tls; }
static int helper(int x) { return x + lib_tls_local++; }
int lib_call(int x)
{
  printf("lib_call %d\n", x);
  return helper(x) + lib_bump();
}
int *lib_tls_address(void) { return &lib_tls; }

static int choose_fast(void) { return 1000; }
static int (*resolve_pick(void))(void) { return choose_fast; }
int lib_pick(void) __attribute__((ifunc("resolve_pick")));
C

# Descriptor access to lib_tls, written out since the compiler's default is
# the general-dynamic call.
write_file desc.s <<'S'
  .text
  .globl lib_tls_by_descriptor
  .type lib_tls_by_descriptor, @function
lib_tls_by_descriptor:
  leaq lib_tls@tlsdesc(%rip), %rax
  call *lib_tls@tlscall(%rax)
  movl %fs:(%rax), %eax
  ret
  .section .note.GNU-stack,"",@progbits
S

write_file main.c <<'C'
#include <stdio.h>

extern __thread int lib_tls;
extern int lib_data;
int lib_call(int);
int lib_bump(void);
int *lib_tls_address(void);
int lib_pick(void);
int lib_tls_by_descriptor(void);

__thread int exe_tls = 3;
static __thread int exe_tls_local = 4;

static int exe_impl(void) { return 5; }
static int (*resolve_exe(void))(void) { return exe_impl; }
int exe_pick(void) __attribute__((ifunc("resolve_exe")));
int (*volatile exe_pick_pointer)(void) = exe_pick;

int main(void)
{
  int r = lib_call(1);
  int (*pick)(void) = lib_pick;
  exe_tls_local += exe_tls;
  printf("r=%d data=%d tls=%d same=%d desc=%d exe=%d pick=%d/%d own=%d/%d\n", r, lib_data,
         lib_tls, lib_tls_address() == &lib_tls, lib_tls_by_descriptor(), exe_tls_local,
         lib_pick(), pick(), exe_pick(), exe_pick_pointer());
  return 0;
}
C
expected="lib_call 1
r=32 data=7 tls=11 same=1 desc=11 exe=7 pick=1000/1000 own=5/5"

clang -O2 -fPIC -c lib.c -o lib.o || fail "compile library"
clang -c desc.s -o desc.o || fail "assemble descriptor code"
clang -O2 -fno-pic -c main.c -o main.o || fail "compile main"
clang -O2 -fPIE -c main.c -o main_pie.o || fail "compile PIE main"

run_capture lib "$QUARN" -shared -o libq.so lib.o desc.o
expect_eq "library link status" 0 "$lib_status"
expect_eq "library link messages" "" "$lib_err"

dyn=$(llvm-readelf -d -r --dyn-syms libq.so)
for reloc in R_X86_64_DTPMOD64 R_X86_64_DTPOFF64 R_X86_64_TLSDESC R_X86_64_JUMP_SLOT; do
  expect_contains "library relocation $reloc" "$reloc" "$dyn"
done
expect_contains "descriptor trampoline tag" "TLSDESC_PLT" "$dyn"
expect_contains "descriptor GOT tag" "TLSDESC_GOT" "$dyn"

for form in no-pie pie; do
  obj=main.o
  [ "$form" = pie ] && obj=main_pie.o
  run_capture link clang --ld-path="$QUARN" "-$form" "$obj" -L. -lq -Wl,-rpath,"$PWD" \
    -o "main_$form"
  expect_eq "$form link status" 0 "$link_status"
  expect_eq "$form link messages" "" "$link_err"
  run_capture run "./main_$form"
  expect_eq "$form status" 0 "$run_status"
  expect_eq "$form output" "$expected" "$run_out"
done

# The position-dependent executable copies lib_data and reaches its own
# thread-local data without the GOT; the library's thread-local data takes
# an initial-exec GOT entry.
exe=$(llvm-readelf -r main_no-pie)
expect_contains "copy relocation" "R_X86_64_COPY" "$exe"
expect_contains "initial-exec entry" "R_X86_64_TPOFF64" "$exe"
expect_not_contains "no module pairs in the executable" "R_X86_64_DTPMOD64" "$exe"
# The executable's own indirect function is resolved through IRELATIVE.
expect_contains "IRELATIVE in the PIE" "R_X86_64_IRELATIVE" "$(llvm-readelf -r main_pie)"

# The same library linked with ld.lld behaves the same under our executable.
clang -fuse-ld=lld -shared lib.o desc.o -o libq.so || fail "reference library"
run_capture ref ./main_no-pie
expect_eq "with the reference library" "$expected" "$ref_out"
