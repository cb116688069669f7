# A static 64-bit S/390 program without the C library, compiled as the
# compiler does by default (position-independent code), is updated in place
# after the object that defines its globals and thread-local variables
# reorders them. The unchanged object reads them through GOT entries (the
# thread-local ones through entries that hold their offsets), whose words
# must follow the moves; under qemu-s390x the updated program prints what a
# fresh full link of the same objects prints, after a second update back
# to the first version too.
source "$QUARN_E2E_LIB"
require_tools clang llvm-objdump qemu-s390x

T=s390x-linux-gnu
write_file start.c <<'C'
extern void set_all(void);
extern void show(void);
long sys3(long n, long a, long b, long c)
{
  register long r1 __asm__("r1") = n;
  register long r2 __asm__("r2") = a;
  register long r3 __asm__("r3") = b;
  register long r4 __asm__("r4") = c;
  __asm__ volatile("svc 0" : "+r"(r2) : "r"(r1), "r"(r3), "r"(r4) : "memory");
  return r2;
}
/* The thread pointer (a0:a1) points into a block of zeros: the
   thread-local variables lie below it. */
static long area[512] __attribute__((aligned(64)));
void _start(void)
{
  unsigned long tp = (unsigned long)&area[256];
  __asm__ volatile("sar %%a1, %0\n\tsrlg %0, %0, 32\n\tsar %%a0, %0" : "+d"(tp));
  set_all();
  show();
  show();
  sys3(1, 0, 0, 0);
  for (;;) {}
}
C
write_file show.c <<'C'
extern long sys3(long, long, long, long);
extern int counter, other;
extern __thread int tls_a, tls_b;
static void put_num(long v)
{
  char buf[24];
  int i = 23;
  buf[i] = ' ';
  if (v == 0)
    buf[--i] = '0';
  while (v > 0) { buf[--i] = (char)('0' + v % 10); v /= 10; }
  sys3(4, 1, (long)(buf + i), 24 - i);
}
void show(void)
{
  put_num(counter); put_num(other); put_num(tls_a); put_num(tls_b);
  counter += 10;
  tls_b += 100;
}
C
set_version() {
  if [ "$1" = 1 ]; then
    write_file set.c <<'C'
int counter = 5, other = 7, pad[4];
__thread int tls_a, tls_b, tls_pad;
void set_all(void) { tls_a = 1; tls_b = 2; tls_pad = 3; }
C
  else
    write_file set.c <<'C'
int pad[4], other = 8, counter = 6;
__thread int tls_pad, tls_b, tls_a;
void set_all(void) { tls_a = 10; tls_b = 20; tls_pad = 30; }
C
  fi
}
compile() { compile_for "$T" "$1.o" "$1.c" -O1 -fno-stack-protector; }
link() { run_capture r "$QUARN" -static -z norelro -e _start "$1" start.o show.o set.o -o "$2"; }

set_version 1
for f in start show set; do compile $f; done
capture relocs llvm-objdump -r show.o
grep -qE "R_390_GOTENT +counter" <<< "$relocs" || fail "no GOT load of counter: $relocs"
grep -qE "R_390_TLS_IEENT +tls_a" <<< "$relocs" || fail "no initial-exec access: $relocs"

link --incremental prog
expect_eq "first link ($r_err)" 0 "$r_status"
capture out qemu-s390x ./prog
expect_eq "first program" "5 7 1 2 15 7 1 102 " "$out"
inode=$(stat -c %i prog)
n=0
for version in 2 1; do
  n=$((n + 1))
  set_version $version
  compile set
  touch -d "+$n minutes" set.o
  link --incremental prog
  expect_eq "update $n status ($r_err)" 0 "$r_status"
  case "$r_err" in
    *"cannot perform incremental link"* | *"incremental-full"*) fail "update $n: not in place: $r_err" ;;
  esac
  expect_eq "update $n: same inode" "$inode" "$(stat -c %i prog)"
  capture out qemu-s390x ./prog
  link --incremental-full full
  expect_eq "full link $n ($r_err)" 0 "$r_status"
  capture fresh qemu-s390x ./full
  expect_eq "update $n as a full link" "$fresh" "$out"
done
expect_eq "last update" "5 7 1 2 15 7 1 102 " "$out"
