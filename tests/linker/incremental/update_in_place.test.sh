# An x86-64 program linked with incremental data is updated in place after
# one source file changes: the same file (inode), the unchanged objects'
# bytes where they were, relocations against the moved symbols of the
# changed object applied again, and the program prints the new result.
# Several updates in a row work, the per-input dispositions are honoured,
# and a change that does not fit the patch space stops with status 2 and
# leaves the previous output as it was.
source "$QUARN_E2E_LIB"

# No C library: _start prints through system calls, so every input is an
# object of this test.
write_file start.c <<'C'
extern int compute(int);
extern int counter;
extern const char *label(void);
static long sys3(long n, long a, long b, long c) {
  long r;
  __asm__ volatile("syscall" : "=a"(r) : "a"(n), "D"(a), "S"(b), "d"(c) : "rcx", "r11", "memory");
  return r;
}
static void put(const char *s) { long n = 0; while (s[n]) n++; sys3(1, 1, (long)s, n); }
static void put_num(long v) {
  char buf[24]; int i = 23; buf[i] = 0;
  if (v == 0) buf[--i] = '0';
  while (v > 0) { buf[--i] = (char)('0' + v % 10); v /= 10; }
  put(buf + i);
}
void _start(void) {
  counter += 2;
  put(label()); put(" "); put_num(compute(5)); put(" "); put_num(counter); put("\n");
  sys3(60, 0, 0, 0);
  for (;;) {}
}
C
# util.o never changes; it calls scale, a hidden function of calc.o, so a
# moved scale must reach util's call through the re-applied relocation.
write_file util.c <<'C'
extern int scale(int);
int counter = 40;
__attribute__((visibility("hidden"))) int base_value(void) { return 1; }
int helper(int x) { return scale(x) + base_value(); }
const char *label(void) { return "result"; }
/* Room: the patch space of .text is a share of its size. */
void filler(void) { __asm__ volatile(".fill 2048,1,0x90"); }
C
calc_v1() {
  write_file calc.c <<'C'
extern int helper(int);
__attribute__((visibility("hidden"))) int scale(int x) { return x * 2; }
int compute(int x) { return helper(x) * 2; }
C
}
# scale moves behind a new function and computes something else.
calc_v2() {
  write_file calc.c <<'C'
extern int helper(int);
int pad(int x) { return x * 7 + 3; }
__attribute__((visibility("hidden"))) int scale(int x) { return x * 3; }
int compute(int x) { return helper(x) * 2 + pad(0) - 3; }
C
}
calc_v3() {
  write_file calc.c <<'C'
extern int helper(int);
__attribute__((visibility("hidden"))) int scale(int x) { return x * 10; }
int compute(int x) { return helper(x) + 1000; }
C
}
# Far more code than the patch space holds.
calc_huge() {
  write_file calc.c <<'C'
extern int helper(int);
__attribute__((visibility("hidden"))) int scale(int x) { return x; }
int compute(int x) { __asm__ volatile(".fill 8192,1,0x90"); return helper(x); }
C
}
CFLAGS="-O1 -fno-pic -fno-asynchronous-unwind-tables -fno-stack-protector"
compile() { clang $CFLAGS -c "$1.c" -o "$1.o" || fail "compile $1"; }
calc_v1
for f in calc util; do compile $f; done
# start.o reaches counter through the GOT, whose slot an update keeps.
clang ${CFLAGS/-fno-pic/-fpic} -c start.c -o start.o || fail "compile start"

FALLBACK="the link might take longer: cannot perform incremental link:"
# An update in place says nothing about falling back or linking in full.
expect_in_place() {
  case "$r_err" in
    *"$FALLBACK"* | *"linking with --incremental-full"*) fail "$1: not in place: $r_err" ;;
  esac
}
link() { run_capture r "$QUARN" "$@" -z norelro -static -e _start start.o calc.o util.o -o prog; }

# The file offset of SYMBOL's first byte and its size, from the output.
symbol_place() { python3 "$QUARN_SOURCE_DIR/tests/linker/incremental/symbol_place.py" prog "$1"; }
bytes_at() { python3 -c "import sys; d=open('prog','rb').read(); o,n=int(sys.argv[1]),int(sys.argv[2]); print(d[o:o+n].hex())" "$@"; }

link --incremental
expect_eq "first link ($r_err)" 0 "$r_status"
expect_contains "first link is full" "linking with --incremental-full" "$r_err"
capture out ./prog
expect_eq "first program" "result 22 42" "$out"

inode=$(stat -c %i prog)
read -r helper_off helper_size <<< "$(symbol_place helper)"
read -r base_off base_size <<< "$(symbol_place base_value)"
base_bytes=$(bytes_at "$base_off" "$base_size")
read -r label_off label_size <<< "$(symbol_place label)"
helper_bytes=$(bytes_at "$helper_off" "$helper_size")
label_bytes=$(bytes_at "$label_off" "$label_size")
[ -n "$helper_bytes" ] && [ -n "$label_bytes" ] || fail "helper and label not found"

# Update after calc.c changed: in place, with the moved hidden symbol.
calc_v2; compile calc
touch -d '+1 minute' calc.o
link --incremental
expect_eq "update status ($r_err)" 0 "$r_status"
expect_in_place "update"
expect_eq "same inode" "$inode" "$(stat -c %i prog)"
capture out ./prog
expect_eq "updated program" "result 32 42" "$out"
# helper stays where it was; only its call of the moved scale changed.
read -r off size <<< "$(symbol_place helper)"
expect_eq "helper stays" "$helper_off" "$off"
[ "$helper_bytes" != "$(bytes_at "$off" "$size")" ] || fail "call of the moved scale not applied"
read -r off size <<< "$(symbol_place base_value)"
expect_eq "base_value stays" "$base_off $base_bytes" "$off $(bytes_at "$off" "$size")"
read -r off size <<< "$(symbol_place label)"
expect_eq "label stays" "$label_off $label_bytes" "$off $(bytes_at "$off" "$size")"
# The output reads back cleanly, and the hidden function of the changed
# object and of the rebuilt data both stay local.
run_capture h llvm-readelf --headers --sections --symbols prog
expect_eq "readelf status" 0 "$h_status"
case "$h_err" in *warning*) fail "readelf warnings: $h_err" ;; esac
expect_contains "scale is local" "LOCAL  HIDDEN" "$(grep ' scale$' <<< "$h_out")"
expect_contains "rebuilt base_value stays local" "LOCAL  HIDDEN" \
  "$(grep ' base_value$' <<< "$h_out")"
expect_contains "the GOT is kept" " .got " "$h_out"
for s in norv_incremental_inputs norv_incremental_symtab norv_incremental_relocs \
         norv_incremental_got_plt norv_incremental_strtab; do
  expect_contains "$s after the update" ".$s" "$h_out"
done

# Through the compiler driver: its command line differs, so the first
# link is a full one; the updates after it are in place.
clang_link() {
  run_capture r clang -nostdlib -static -no-pie --ld-path="$QUARN" -Wl,-e,_start,-z,norelro "$@" -o prog
}
clang_link -Wl,--incremental start.o calc.o util.o
expect_eq "driver link status ($r_err)" 0 "$r_status"
expect_contains "driver link: command line changed" "$FALLBACK command line changed" "$r_err"
inode=$(stat -c %i prog)
calc_v3; compile calc
touch -d '+2 minutes' calc.o
clang_link -Wl,--incremental-update start.o calc.o util.o
expect_eq "driver update status ($r_err)" 0 "$r_status"
expect_in_place "driver update"
expect_eq "driver update: same inode" "$inode" "$(stat -c %i prog)"
capture out ./prog
expect_eq "driver update" "result 1051 42" "$out"

# Nothing changed: everything comes back from the previous output.
clang_link -Wl,--incremental-update start.o calc.o util.o
expect_eq "no change status ($r_err)" 0 "$r_status"
capture out ./prog
expect_eq "no change" "result 1051 42" "$out"

# --incremental-unchanged keeps the old calc.o although its file changed;
# --incremental-changed reads it anew although its time stamp did not move.
calc_v1; compile calc
touch -d '+3 minutes' calc.o
clang_link -Wl,--incremental-update start.o -Wl,--incremental-unchanged calc.o \
  -Wl,--incremental-unknown util.o
expect_eq "unchanged status ($r_err)" 0 "$r_status"
capture out ./prog
expect_eq "unchanged keeps the old code" "result 1051 42" "$out"
clang_link -Wl,--incremental-update start.o -Wl,--incremental-changed calc.o \
  -Wl,--incremental-unknown util.o
expect_eq "changed status ($r_err)" 0 "$r_status"
capture out ./prog
expect_eq "changed reads the new code" "result 22 42" "$out"

# Out of patch space: status 2 with the reason, and the previous output
# is left exactly as it was. (Linked directly: the compiler driver removes
# the output of a failed link.)
link --incremental-full
expect_eq "direct full link ($r_err)" 0 "$r_status"
before=$(md5sum < prog)
calc_huge; compile calc
touch -d '+4 minutes' calc.o
for mode in --incremental --incremental-update; do
  link $mode
  expect_eq "$mode out of space status ($r_err)" 2 "$r_status"
  expect_contains "$mode out of space reason" \
    "out of patch space in section .text; relink with --incremental-full" "$r_err"
  expect_eq "$mode out of space keeps the output" "$before" "$(md5sum < prog)"
  capture out ./prog
  expect_eq "$mode previous output still runs" "result 22 42" "$out"
done
# A full incremental link makes room again; the next update fits.
link --incremental-full
expect_eq "full relink ($r_err)" 0 "$r_status"
capture out ./prog
expect_eq "full relink runs" "result 6 42" "$out"
calc_v1; compile calc
touch -d '+5 minutes' calc.o
link --incremental-update
expect_eq "update after full relink ($r_err)" 0 "$r_status"
expect_in_place "update after full relink"
capture out ./prog
expect_eq "update after full relink runs" "result 22 42" "$out"

# An object that stops defining a symbol which an unchanged object calls:
# the update reports the reference, asks for a full link (which alone knows
# whether another definition takes its place) and leaves the previous
# output as it was.
before=$(md5sum < prog)
write_file calc.c <<'C'
extern int helper(int);
int compute(int x) { return helper(x); }
C
compile calc
touch -d '+6 minutes' calc.o
link --incremental-update
expect_eq "undefined status ($r_err)" 2 "$r_status"
expect_contains "undefined reported" "undefined reference to 'scale'" "$r_err"
expect_contains "full link asked for" "definition of scale removed; relink with --incremental-full" \
  "$r_err"
expect_eq "undefined keeps the output" "$before" "$(md5sum < prog)"

# The changed object itself refers to a symbol nobody defines: reported
# before the previous output is touched, which still runs.
write_file calc.c <<'C'
extern int helper(int);
extern int nowhere;
__attribute__((visibility("hidden"))) int scale(int x) { return x + nowhere; }
int compute(int x) { return helper(x); }
C
compile calc
touch -d '+7 minutes' calc.o
link --incremental-update
expect_eq "changed undefined status ($r_err)" 1 "$r_status"
expect_contains "changed undefined reported" "calc.o: undefined reference to 'nowhere'" "$r_err"
expect_eq "changed undefined keeps the output" "$before" "$(md5sum < prog)"
capture out ./prog
expect_eq "changed undefined: previous output runs" "result 22 42" "$out"

# The changed object puts scale out of reach of util's unchanged call: the
# stored relocation applied again overflows, which is reported before the
# previous output is touched, in both modes.
write_file calc.c <<'C'
extern int helper(int);
__asm__(".globl scale\n.hidden scale\n.set scale, 0x700000000000");
int compute(int x) { return helper(x); }
C
compile calc
touch -d '+8 minutes' calc.o
for mode in --incremental --incremental-update; do
  link $mode
  expect_eq "far scale $mode status ($r_err)" 1 "$r_status"
  expect_contains "far scale $mode reported" "util.o: error: relocation overflow: reference to 'scale'" "$r_err"
  expect_eq "far scale $mode keeps the output" "$before" "$(md5sum < prog)"
  capture out ./prog
  expect_eq "far scale $mode: previous output runs" "result 22 42" "$out"
done
# The changed object's own call out of reach is found only while the
# update writes: the link fails and puts the previous output back.
write_file calc.c <<'C'
extern int helper(int);
__attribute__((visibility("hidden"))) int scale(int x) { return x * 9; }
__asm__(".globl far_away\n.hidden far_away\n.set far_away, 0x700000000000");
extern int far_away(int);
int compute(int x) { return x > 1000 ? far_away(x) : helper(x) * 5; }
C
compile calc
touch -d '+9 minutes' calc.o
for mode in --incremental --incremental-update; do
  link $mode
  expect_eq "far call $mode status ($r_err)" 1 "$r_status"
  expect_contains "far call $mode reported" "calc.o:calc.c:function compute: error: relocation overflow" "$r_err"
  expect_eq "far call $mode puts the output back" "$before" "$(md5sum < prog)"
  capture out ./prog
  expect_eq "far call $mode: previous output runs" "result 22 42" "$out"
done

# A SECTIONS clause places sections by its own rules: refused before
# anything is written, and linked in full. (A program without read-only
# data: patch space and a SECTIONS clause that names .rodata do not mix.)
write_file sections.ld <<'S'
SECTIONS
{
  . = 0x400000 + SIZEOF_HEADERS;
  .text : { *(.text*) }
  . = ALIGN(0x1000);
  .data : { *(.data*) }
  .bss : { *(.bss*) }
}
S
write_file exit.c <<'C'
extern int value(void);
void _start(void) { __asm__ volatile("syscall" :: "a"(60), "D"(value()) : "rcx", "r11"); }
C
write_file value.c <<'C'
int value(void) { return 7; }
C
for f in exit value; do compile $f; done
slink() {
  run_capture r "$QUARN" "$@" -z norelro -static -T sections.ld -e _start exit.o value.o -o sprog
}
slink --incremental
expect_eq "script link ($r_err)" 0 "$r_status"
run_capture x ./sprog
expect_eq "script program" 7 "$x_status"
slink --incremental
expect_eq "script relink ($r_err)" 0 "$r_status"
expect_contains "script refused" \
  "$FALLBACK in-place update of an output laid out by a SECTIONS clause is not supported" "$r_err"
before=$(md5sum < sprog)
slink --incremental-update
expect_eq "script update status" 2 "$r_status"
expect_eq "script update keeps the output" "$before" "$(md5sum < sprog)"
