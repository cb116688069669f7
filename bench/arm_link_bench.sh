#!/usr/bin/env bash
# arm_link_bench.sh BIN_DIR [UNITS]: links a generated ARM program of UNITS
# C units (static functions, globals, inline functions in COMDAT groups,
# printf) against the Debian armhf C library with quarn and with ld.lld,
# alternating, single-threaded and with all threads; prints the median wall
# time of each, the ratio and quarn's peak memory. Both outputs are run
# under qemu-arm and must print the same line. LINK_FLAGS (for example
# "--gc-sections" or "--icf=all") go to both linkers. ARCH=i386 builds the
# same program for i386 against the Debian i386 C library and runs it under
# qemu-i386; ARCH=aarch64 builds it for AArch64 against the Debian arm64 C
# library and runs it under qemu-aarch64; ARCH=x86_64 builds it for the host
# and runs it natively.
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"
bin=$(cd "${1:?usage: arm_link_bench.sh BIN_DIR [UNITS]}" && pwd)
units=${2:-200}
runs=${RUNS:-5}
read -r -a link_flags <<< "${LINK_FLAGS:-}"
work=$(mktemp -d "${TMPDIR:-/tmp}/quarn-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

arch=${ARCH:-arm}
case "$arch" in
  arm)
    sysroot=/usr/arm-linux-gnueabihf
    gcc_dir=$(ls -d /usr/lib/gcc-cross/arm-linux-gnueabihf/* | sort -V | tail -n 1)
    cflags=(--target=arm-linux-gnueabihf -march=armv7-a -mfloat-abi=hard -O2 -ffunction-sections -fdata-sections -fPIE)
    L=$sysroot/lib
    loader=ld-linux-armhf.so.3
    run=(qemu-arm -L "$sysroot")
    ;;
  i386)
    gcc_dir=$(ls -d /usr/lib/gcc/x86_64-linux-gnu/*/32 | sort -V | tail -n 1)
    cflags=(--target=i386-linux-gnu -O2 -ffunction-sections -fdata-sections -fPIE)
    L=/usr/lib32
    loader=ld-linux.so.2
    run=(qemu-i386 -L /)
    ;;
  aarch64)
    sysroot=/usr/aarch64-linux-gnu
    gcc_dir=$(ls -d /usr/lib/gcc-cross/aarch64-linux-gnu/* | sort -V | tail -n 1)
    cflags=(--target=aarch64-linux-gnu -O2 -ffunction-sections -fdata-sections -fPIE)
    L=$sysroot/lib
    loader=ld-linux-aarch64.so.1
    run=(qemu-aarch64 -L "$sysroot")
    ;;
  x86_64)
    gcc_dir=$(ls -d /usr/lib/gcc/x86_64-linux-gnu/* | sort -V | tail -n 1)
    cflags=(--target=x86_64-linux-gnu -O2 -ffunction-sections -fdata-sections -fPIE)
    L=/usr/lib/x86_64-linux-gnu
    loader=ld-linux-x86-64.so.2
    interp=/lib64/$loader
    run=(env)
    ;;
  *) echo "unknown ARCH $arch" >&2; exit 1 ;;
esac

for ((i = 0; i < units; i++)); do
  cat > u$i.c <<C
static int table$i[64];
__attribute__((weak)) int shared_weak(int x) { return x + 1; }
static inline int mix(int a, int b) { return a * 31 + b; }
int unit$i(int x)
{
  for (int k = 0; k < 64; k++)
    table$i[k] = mix(k, x);
  return table$i[x & 63] + shared_weak(x);
}
C
done
{
  echo '#include <stdio.h>'
  for ((i = 0; i < units; i++)); do echo "int unit$i(int);"; done
  echo 'int main(void) { long s = 0;'
  for ((i = 0; i < units; i++)); do echo "  s += unit$i($i);"; done
  echo '  printf("sum %ld\n", s); return 0; }'
} > main.c
for f in main.c u*.c; do clang "${cflags[@]}" -c "$f" -o "${f%.c}.o" & done
wait

inputs=(-pie --hash-style=both --eh-frame-hdr -dynamic-linker "${interp:-/lib/$loader}"
        "$L/Scrt1.o" "$L/crti.o" "$gcc_dir/crtbeginS.o" main.o u*.o
        "$L/libc.so.6" "$L/libc_nonshared.a" "$L/$loader"
        "$gcc_dir/libgcc.a" "$gcc_dir/crtendS.o" "$L/crtn.o")
printf '%s\n' "${inputs[@]}" > link.rsp

for threads in 1 all; do
  if [ "$threads" = 1 ]; then qflags=(--no-threads); lflags=(--threads=1)
  else qflags=(--threads); lflags=(); fi
  q=() l=()
  for ((r = 0; r < runs; r++)); do
    q+=("$(ms "$bin/quarn" "${qflags[@]}" "${link_flags[@]}" -o out-quarn @link.rsp)")
    l+=("$(ms ld.lld "${lflags[@]}" "${link_flags[@]}" -o out-lld @link.rsp)")
  done
  qm=$(printf '%s\n' "${q[@]}" | median)
  lm=$(printf '%s\n' "${l[@]}" | median)
  echo "threads=$threads units=$units quarn ${qm} ms ld.lld ${lm} ms ratio $(ratio "$qm" "$lm")"
done
peak=$(peak_kib "$bin/quarn" "${link_flags[@]}" -o out-quarn @link.rsp)
echo "quarn peak memory ${peak} KiB"

a=$("${run[@]}" ./out-quarn)
b=$("${run[@]}" ./out-lld)
[ "$a" = "$b" ] || { echo "outputs differ: [$a] [$b]" >&2; exit 1; }
echo "both outputs print: $a"
