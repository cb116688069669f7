# A 64-bit S/390 program linked with incremental data is updated in place
# after one source file changes, as x86-64 programs are: the same file,
# unchanged code where it was, the call of a moved hidden function applied
# again, a GOT entry kept, and the program run under qemu-s390x prints the
# new result. A change that does not fit stops with status 2 and leaves
# the previous output as it was.
source "$QUARN_E2E_LIB"
require_tools qemu-s390x

T=s390x-linux-gnu

write_file start.c <<'C'
extern int compute(int);
extern int counter;
extern const char *label(void);
static long sys3(long n, long a, long b, long c) {
  register long r1 __asm__("r1") = n;
  register long r2 __asm__("r2") = a;
  register long r3 __asm__("r3") = b;
  register long r4 __asm__("r4") = c;
  __asm__ volatile("svc 0" : "+r"(r2) : "r"(r1), "r"(r3), "r"(r4) : "memory");
  return r2;
}
static void put(const char *s) { long n = 0; while (s[n]) n++; sys3(4, 1, (long)s, n); }
static void put_num(long v) {
  char buf[24]; int i = 23; buf[i] = 0;
  if (v == 0) buf[--i] = '0';
  while (v > 0) { buf[--i] = (char)('0' + v % 10); v /= 10; }
  put(buf + i);
}
void _start(void) {
  counter += 2;
  put(label()); put(" "); put_num(compute(5)); put(" "); put_num(counter); put("\n");
  sys3(1, 0, 0, 0);
  for (;;) {}
}
C
# util.o never changes; it calls scale, a hidden function of calc.o.
write_file util.c <<'C'
extern int scale(int);
int counter = 40;
__attribute__((visibility("hidden"))) int base_value(void) { return 1; }
int helper(int x) { return scale(x) + base_value(); }
const char *label(void) { return "result"; }
/* Room: the patch space of .text is a share of its size. */
void filler(void) { __asm__ volatile(".fill 2048,1,0x07"); }
C
calc_v1() {
  write_file calc.c <<'C'
extern int helper(int);
__attribute__((visibility("hidden"))) int scale(int x) { return x * 2; }
int compute(int x) { return helper(x) * 2; }
C
}
calc_v2() {
  write_file calc.c <<'C'
extern int helper(int);
int pad(int x) { return x * 7 + 3; }
__attribute__((visibility("hidden"))) int scale(int x) { return x * 3; }
int compute(int x) { return helper(x) * 2 + pad(0) - 3; }
C
}
calc_huge() {
  write_file calc.c <<'C'
extern int helper(int);
__attribute__((visibility("hidden"))) int scale(int x) { return x; }
int compute(int x) { __asm__ volatile(".fill 8192,1,0x07"); return helper(x); }
C
}
CFLAGS="-O1 -fno-pic -fno-asynchronous-unwind-tables -fno-stack-protector"
compile() { clang --target=$T $CFLAGS -c "$1.c" -o "$1.o" || fail "compile $1"; }
calc_v1
for f in calc util; do compile $f; done
# start.o reaches counter through the GOT, whose slot an update keeps.
clang --target=$T ${CFLAGS/-fno-pic/-fpic} -c start.c -o start.o || fail "compile start"

FALLBACK="the link might take longer: cannot perform incremental link:"
expect_in_place() {
  case "$r_err" in
    *"$FALLBACK"* | *"linking with --incremental-full"*) fail "$1: not in place: $r_err" ;;
  esac
}
link() { run_capture r "$QUARN" "$@" -z norelro -static -e _start start.o calc.o util.o -o prog; }
# The file offset and size of SYMBOL, from the big-endian output.
symbol_place() {
  python3 - prog "$1" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
shoff, = struct.unpack_from(">Q", data, 0x28)
shnum, = struct.unpack_from(">H", data, 0x3c)
shdrs = [struct.unpack_from(">IIQQQQIIQQ", data, shoff + 64 * i) for i in range(shnum)]
symtab = next(s for s in shdrs if s[1] == 2)
strtab = shdrs[symtab[6]]
for i in range(symtab[5] // 24):
    name, info, other, shndx, value, size = struct.unpack_from(">IBBHQQ", data, symtab[4] + 24 * i)
    end = data.index(b"\0", strtab[4] + name)
    if data[strtab[4] + name:end].decode() == sys.argv[2]:
        sec = shdrs[shndx]
        print(value - sec[3] + sec[4], size)
        break
PY
}
bytes_at() { python3 -c "import sys; d=open('prog','rb').read(); o,n=int(sys.argv[1]),int(sys.argv[2]); print(d[o:o+n].hex())" "$@"; }

link --incremental
expect_eq "first link ($r_err)" 0 "$r_status"
expect_contains "first link is full" "linking with --incremental-full" "$r_err"
run_capture run qemu-s390x ./prog
expect_eq "first program" "result 22 42" "$run_out"
capture sections llvm-readelf -S prog
expect_contains "a GOT to keep" " .got " "$sections"

inode=$(stat -c %i prog)
read -r helper_off helper_size <<< "$(symbol_place helper)"
read -r label_off label_size <<< "$(symbol_place label)"
helper_bytes=$(bytes_at "$helper_off" "$helper_size")
label_bytes=$(bytes_at "$label_off" "$label_size")
[ -n "$helper_bytes" ] && [ -n "$label_bytes" ] || fail "helper and label not found"

calc_v2; compile calc
touch -d '+1 minute' calc.o
link --incremental
expect_eq "update status ($r_err)" 0 "$r_status"
expect_in_place "update"
expect_eq "same inode" "$inode" "$(stat -c %i prog)"
run_capture run qemu-s390x ./prog
expect_eq "updated program" "result 32 42" "$run_out"
read -r off size <<< "$(symbol_place helper)"
expect_eq "helper stays" "$helper_off" "$off"
[ "$helper_bytes" != "$(bytes_at "$off" "$size")" ] || fail "call of the moved scale not applied"
read -r off size <<< "$(symbol_place label)"
expect_eq "label stays" "$label_off $label_bytes" "$off $(bytes_at "$off" "$size")"
run_capture h llvm-readelf --headers --sections --symbols prog
expect_eq "readelf status" 0 "$h_status"
case "$h_err" in *warning*) fail "readelf warnings: $h_err" ;; esac
expect_contains "the GOT is kept" " .got " "$h_out"

# Out of patch space: status 2, the previous output untouched.
before=$(md5sum < prog)
calc_huge; compile calc
touch -d '+2 minutes' calc.o
link --incremental-update
expect_eq "out of space status ($r_err)" 2 "$r_status"
expect_contains "out of space reason" \
  "out of patch space in section .text; relink with --incremental-full" "$r_err"
expect_eq "out of space keeps the output" "$before" "$(md5sum < prog)"
run_capture run qemu-s390x ./prog
expect_eq "previous output still runs" "result 32 42" "$run_out"

# A change that needs a PLT (an IFUNC call) where the previous output had
# none: the table cannot be added in place.
write_file calc.c <<'C'
extern int helper(int);
__attribute__((visibility("hidden"))) int scale(int x) { return x * 2; }
static int twice(int x) { return 2 * x; }
static int (*resolve_twice(void))(int) { return twice; }
int itwice(int) __attribute__((ifunc("resolve_twice")));
int compute(int x) { return itwice(helper(x)); }
C
compile calc
touch -d '+3 minutes' calc.o
link --incremental-update
expect_eq "new PLT status ($r_err)" 2 "$r_status"
expect_contains "new PLT reason" "out of patch space (PLT); relink with --incremental-full" "$r_err"
expect_eq "new PLT keeps the output" "$before" "$(md5sum < prog)"
