# Two thread-local sections without contents, .tbss (x, 1 KiB) and a
# section named .tcommon (y, 1 KiB, "awT", nobits), beside initialised
# thread-local data: each thread's block holds both one after the other,
# so writing y leaves x alone, and the TLS segment's image is the
# initialised data only. Linked by quarn through the compiler driver (PIE
# and fixed-address code) and directly, run on every target the layout
# serves, and compared with ld.lld's program where it links the target.
source "$QUARN_E2E_LIB"

write_file tls.c <<'C'
#include <stdio.h>
#include <string.h>
__thread int initialised = 7;
__thread char x[1024];
__asm__(".section .tcommon,\"awT\",%nobits\n"
        ".globl y\n.type y,%object\n.size y,1024\n.balign 16\ny:\n.zero 1024\n.previous\n");
extern __thread char y[1024];
int main(void)
{
  memset(x, 'x', sizeof x);
  memset(y, 'y', 512);
  int x_intact = 1, y_clear = 1;
  for (int i = 0; i < 1024; i++)
    x_intact &= x[i] == 'x';
  for (int i = 512; i < 1024; i++)
    y_clear &= y[i] == 0;
  printf("x intact %d, y clear past 512 %d, y %c, initialised %d\n", x_intact, y_clear, y[0],
         initialised);
  return 0;
}
C
expected="x intact 1, y clear past 512 1, y y, initialised 7"

# section_field PROG SECTION FIELD: a field of SECTION's line in PROG's
# section table (1 address, 3 size), as a number.
section_field() {
  local line
  line=$(llvm-readelf -S -W "$1" | sed -e 's/^ *\[ *[0-9]*\] *//' | awk -v s="$2" '$1 == s')
  [ -n "$line" ] || fail "$1: no section $2"
  local -a f
  read -r -a f <<< "$line"
  case $3 in
    1) echo $((0x${f[2]})) ;;
    3) echo $((0x${f[4]})) ;;
  esac
}

for target in "${HOSTED_TARGETS[@]}"; do
  read -r name triple runner sysroot lld <<< "$target"
  [ "$runner" = - ] || require_tools "$runner"
  require_dirs "$sysroot"
  compile_for "$triple" "$name-pie.o" tls.c -fintegrated-as -O1 -fPIE
  compile_for "$triple" "$name-nopic.o" tls.c -fintegrated-as -O1 -fno-pic

  run_capture link clang --target="$triple" --ld-path="$QUARN" -pie "$name-pie.o" -o "$name-pie"
  expect_eq "$name PIE link ($link_err)" 0 "$link_status"
  run_capture link clang --target="$triple" --ld-path="$QUARN" -no-pie "$name-nopic.o" \
    -o "$name-nopie"
  expect_eq "$name fixed-address link ($link_err)" 0 "$link_status"
  link_directly "$triple" "$name-direct" -pie "$name-pie.o"

  for out in pie nopie direct; do
    run_on "$runner" "$sysroot" "$name-$out"
    expect_eq "$name $out output" "$expected" "$run_out"
  done
  if [ "$lld" = yes ]; then
    run_capture link clang --target="$triple" -fuse-ld=lld -pie "$name-pie.o" -o "$name-lld"
    expect_eq "$name ld.lld link ($link_err)" 0 "$link_status"
    run_on "$runner" "$sysroot" "$name-lld"
    expect_eq "$name: as linked by ld.lld" "$expected" "$run_out"
  fi

  # The sections lie apart, the segment spans the initialised data and
  # both blocks, and its image is the initialised data alone.
  prog=$name-pie
  tbss=$(section_field "$prog" .tbss 1)
  tcommon=$(section_field "$prog" .tcommon 1)
  tdata=$(section_field "$prog" .tdata 1)
  tdata_size=$(section_field "$prog" .tdata 3)
  [ $((tbss + 1024 <= tcommon || tcommon + 1024 <= tbss)) = 1 ] \
    || fail "$name: .tbss at $tbss and .tcommon at $tcommon overlap"
  capture segs llvm-readelf -l -W "$prog"
  read -r _ _ vaddr _ filesz memsz _ <<< "$(awk '$1 == "TLS"' <<< "$segs")"
  expect_eq "$name: TLS image size" "$tdata_size" "$((filesz))"
  last_end=$(( (tbss > tcommon ? tbss : tcommon) + 1024 ))
  [ $((vaddr + memsz >= last_end && vaddr == tdata)) = 1 ] \
    || fail "$name: TLS segment at $vaddr of $memsz bytes misses .tdata at $tdata or a block ending at $last_end"
done
