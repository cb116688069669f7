# The read-only-after-relocation area in layouts whose padding matters: a
# static program whose only such section is a small over-aligned
# .data.rel.ro, and a shared object whose .tbss is aligned far beyond its
# .tdata. Each layout runs under qemu; where the area exists it must end on
# a page and cover its sections, and the unpaged outputs (-N, -n) have none.
source "$QUARN_E2E_LIB"

PAGE=4096

# relro_check FILE SECTION...: the GNU_RELRO segment of FILE ends on a page,
# keeps its offset congruent with its address, and holds every SECTION.
relro_check() {
  local file=$1
  shift
  local line
  line=$(llvm-readelf -l "$file" | awk '$1 == "GNU_RELRO" { print $2, $3, $6 }')
  [ -n "$line" ] || fail "$file: no GNU_RELRO segment"
  set -- $line "$@"
  local off=$(($1)) vaddr=$(($2)) memsz=$(($3))
  shift 3
  [ $(((vaddr + memsz) % PAGE)) -eq 0 ] \
    || fail "$file: relro area ends at $((vaddr + memsz)), not on a page"
  [ $((off % PAGE)) -eq $((vaddr % PAGE)) ] || fail "$file: relro offset not congruent"
  local sections name addr size
  sections=$(llvm-readelf -S -W "$file" | sed -n 's/^ *\[ *[0-9]*\] *//p')
  for name in "$@"; do
    read -r addr size < <(awk -v n="$name" '$1 == n { print $3, $5 }' <<<"$sections")
    [ -n "$addr" ] || fail "$file: no section $name"
    addr=$((0x$addr)); size=$((0x$size))
    [ "$addr" -ge "$vaddr" ] && [ $((addr + size)) -le $((vaddr + memsz)) ] \
      || fail "$file: $name outside the relro area"
  done
}

no_relro_check() {
  expect_not_contains "$1: relro segment" "GNU_RELRO" "$(llvm-readelf -l "$1")"
}

# A freestanding program: the exit status is read from .data.rel.ro, whose
# one word is 8-aligned, and a word of .data follows it.
write_file small.s <<'ASM'
        .syntax unified
        .arm
        .text
        .global _start
_start:
        ldr     r1, =value
        ldr     r0, [r1]
        ldr     r1, =counter
        ldr     r2, [r1]
        add     r0, r0, r2
        mov     r7, #1
        svc     #0
        .section .data.rel.ro,"aw"
        .balign 8
value:  .word 40
        .data
counter: .word 2
ASM
compile_arm small.o small.s

# options | relro area expected
while IFS='|' read -r opts relro; do
  run_capture link "$QUARN" -static $opts -o small small.o
  expect_eq "static link [$opts] status" 0 "$link_status"
  expect_eq "static link [$opts] messages" "" "$link_err"
  run_capture run run_arm ./small
  expect_eq "static program [$opts] exit status" 42 "$run_status"
  case "$relro" in
    yes) relro_check small .data.rel.ro ;;
    *) no_relro_check small ;;
  esac
done <<'CASES'
|yes
-z now|yes
-z norelro|no
-N|no
-n|no
-N -z relro|no
--section-start=.data.rel.ro=0x30000|yes
--section-start=.data=0x30000|yes
CASES

# A shared object with a word of .tdata and a 64-aligned .tbss, and a
# program that reads both and checks the alignment.
write_file tls.c <<'C'
__thread int td = 3;
__thread int tb[4] __attribute__((aligned(64)));
int tls_sum(void) { tb[1] += 36; return td + tb[1]; }
int tbss_aligned(void) { return ((unsigned long)&tb[0] & 63) == 0; }
C
write_file main.c <<'C'
#include <stdio.h>
int tls_sum(void);
int tbss_aligned(void);
int main(void)
{
  printf("%d %d\n", tls_sum() + 3, tbss_aligned());
  return 0;
}
C
compile_arm tls.o tls.c -march=armv7-a -fPIC
compile_arm main.o main.c -march=armv7-a -fno-pic

L=$ARM_SYSROOT/lib
while IFS='|' read -r opts relro sections; do
  run_capture so "$QUARN" -shared $opts -o libtls.so tls.o
  expect_eq "shared link [$opts] status" 0 "$so_status"
  expect_eq "shared link [$opts] messages" "" "$so_err"
  if [ "$relro" = yes ]; then
    relro_check libtls.so $sections
  else
    no_relro_check libtls.so
  fi
  run_capture link "$QUARN" -o prog --dynamic-linker /lib/ld-linux-armhf.so.3 "$L/crt1.o" \
    "$L/crti.o" "$ARM_GCC_DIR/crtbegin.o" main.o libtls.so "$L/libc.so.6" \
    "$L/libc_nonshared.a" "$L/ld-linux-armhf.so.3" "$ARM_GCC_DIR/libgcc.a" \
    "$ARM_GCC_DIR/crtend.o" "$L/crtn.o"
  expect_eq "program link against [$opts] status" 0 "$link_status"
  run_capture run qemu-arm -L "$ARM_SYSROOT" -E LD_LIBRARY_PATH=. ./prog
  expect_eq "program against [$opts] exit status" 0 "$run_status"
  expect_eq "program against [$opts] output" "42 1" "$run_out"
done <<'CASES'
|yes|.tdata .dynamic
-z now|yes|.tdata .dynamic .got
-z norelro|no|
CASES

# The same through the compiler driver: a position-independent program
# and the shared object, both with immediate binding.
run_capture so clang --target=$ARM_TRIPLE -march=armv7-a -mfloat-abi=hard --ld-path="$QUARN" \
  -shared -fPIC -Wl,-z,now tls.c -o libtls.so
expect_eq "driver shared link status" 0 "$so_status"
relro_check libtls.so .tdata .dynamic .got
run_capture link clang --target=$ARM_TRIPLE -march=armv7-a -mfloat-abi=hard --ld-path="$QUARN" \
  -Wl,-z,now main.c -L. -ltls -o prog
expect_eq "driver program link status" 0 "$link_status"
relro_check prog .dynamic .got
run_capture run qemu-arm -L "$ARM_SYSROOT" -E LD_LIBRARY_PATH=. ./prog
expect_eq "driver program output" "42 1" "$run_out"
