# Every reason an incremental update cannot be made: with --incremental the
# link says why and links in full; with --incremental-update it stops with
# status 2, and the previous output is left byte for byte as it was and
# still runs. Nothing reads outside a corrupt or truncated previous output.
source "$QUARN_E2E_LIB"

write_file main.c <<'C'
#include <stdio.h>
extern int value(void);
int main(void) { printf("value %d\n", value()); return 0; }
C
write_file lib.c <<'C'
int value(void) { return 1; }
C
clang -O1 -fno-pic -c main.c -o main.o || fail "compile main"
clang -O1 -fno-pic -c lib.c -o lib.o || fail "compile lib"
write_file part.ld <<'S'
INPUT(lib.o)
S

FALLBACK="the link might take longer: cannot perform incremental link:"

# The quarn command line that the compiler driver makes, with MODE (and
# any further words) in front of the inputs.
link_words() {
  local mode=$1
  shift
  clang -### -no-pie --ld-path="$QUARN" -Wl,$mode,-z,norelro "$@" main.o part.ld -o prog 2>&1 \
    | tail -n 1
}
# Runs the link of link_words, keeping status and messages in r_*.
link_with() {
  local words
  words=$(link_words "$@")
  eval "run_capture r $words"
}

# expect_refused WHAT REASON: --incremental falls back with REASON and links
# a program that runs; --incremental-update stops with status 2 and keeps
# the previous output exactly.
expect_refused() {
  local what=$1 reason=$2 before after
  before=$(md5sum < prog)
  link_with --incremental-update
  expect_eq "$what: status of --incremental-update ($r_err)" 2 "$r_status"
  expect_contains "$what: reason" "$FALLBACK $reason" "$r_err"
  expect_contains "$what: restart" "fatal error: restart link with --incremental-full" "$r_err"
  after=$(md5sum < prog)
  expect_eq "$what: previous output kept" "$before" "$after"
  capture out ./prog
  expect_eq "$what: previous output still runs" "value 1" "$out"
}

# A first link has nothing to update.
link_with --incremental
expect_eq "first link ($r_err)" 0 "$r_status"
expect_not_contains "no output yet" "stat:" "$r_err"
expect_contains "full link" "linking with --incremental-full" "$r_err"
capture out ./prog
expect_eq "first program" "value 1" "$out"

# An output without incremental data.
link_with --no-incremental
expect_eq "plain link ($r_err)" 0 "$r_status"
expect_refused "plain output" "no incremental data from previous build"
link_with --incremental
expect_eq "fallback status ($r_err)" 0 "$r_status"
expect_contains "fallback reason" "$FALLBACK no incremental data from previous build" "$r_err"
expect_contains "fallback full link" "linking with --incremental-full" "$r_err"

# The output has incremental data now, and its inputs (a linker script
# among them) are updated in place.
link_with --incremental-update
expect_eq "update status ($r_err)" 0 "$r_status"
case "$r_err" in *"$FALLBACK"*) fail "not in place: $r_err" ;; esac
capture out ./prog
expect_eq "updated program" "value 1" "$out"

# Options that only steer incremental linking leave the command line as it
# was; any other change refuses the update.
link_with --incremental-update --debug=incremental
expect_eq "debug option status ($r_err)" 0 "$r_status"
case "$r_err" in
  *"command line changed"* | *"old command line:"*) fail "debug option changed the line: $r_err" ;;
esac
before=$(md5sum < prog)
words=$(link_words --incremental-update -L.)
eval "run_capture r $words --debug=incremental"
expect_contains "changed command line" "$FALLBACK command line changed" "$r_err"
expect_contains "old line traced" "old command line: quarn " "$r_err"
expect_contains "new line traced" "new command line: quarn " "$r_err"
expect_eq "changed command line keeps the output" "$before" "$(md5sum < prog)"
eval "run_capture r $(link_words --incremental-update -L.)"
expect_eq "changed command line status" 2 "$r_status"
expect_contains "changed command line reason" "$FALLBACK command line changed" "$r_err"

# A linker script that changed, newer or older, refuses the update.
touch -d '+1 hour' part.ld
expect_refused "newer script" "part.ld: script file changed"
touch -d '2001-01-01' part.ld
expect_refused "older script" "part.ld: script file changed"
link_with --incremental
expect_eq "relink after the script ($r_err)" 0 "$r_status"

# Another format version.
cp prog prog.saved
python3 - prog <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
shoff, = struct.unpack_from("<Q", data, 0x28)
shnum, = struct.unpack_from("<H", data, 0x3c)
for i in range(shnum):
    b = shoff + 64 * i
    if struct.unpack_from("<I", data, b + 4)[0] == 0x6fff4700:
        off, = struct.unpack_from("<Q", data, b + 24)
        struct.pack_into("<I", data, off, 3)
        break
open(sys.argv[1], "wb").write(data)
PY
expect_refused "version 3" "different version of incremental build data"
cp prog.saved prog

# Offsets and indexes of the stored data that point outside their
# sections: each is refused as corrupt, nothing is read or written beyond.
corrupt() {
  python3 - prog "$1" <<'PY'
import struct, sys
path, what = sys.argv[1], sys.argv[2]
data = bytearray(open(path, "rb").read())
shoff, = struct.unpack_from("<Q", data, 0x28)
shnum, = struct.unpack_from("<H", data, 0x3c)
sec = {}
for i in range(shnum):
    b = shoff + 64 * i
    t, = struct.unpack_from("<I", data, b + 4)
    off, size = struct.unpack_from("<QQ", data, b + 24)
    sec.setdefault(t, (off, size))
inputs, inputs_size = sec[0x6fff4700]
count, = struct.unpack_from("<I", data, inputs + 4)
def entry_of(kind):
    for k in range(count):
        e = inputs + 16 + 24 * k
        if struct.unpack_from("<H", data, e + 20)[0] & 0xff == kind:
            return e
    sys.exit("no input of type %d" % kind)
if what == "info offset":
    struct.pack_into("<I", data, entry_of(1) + 4, inputs_size + 64)
elif what == "member offset":
    info, = struct.unpack_from("<I", data, entry_of(3) + 4)
    struct.pack_into("<II", data, inputs + info, 1, 0)
    struct.pack_into("<I", data, inputs + info + 8, 16 + 24 * count)
elif what == "symbol index":
    info, = struct.unpack_from("<I", data, entry_of(1) + 4)
    s, g = struct.unpack_from("<II", data, inputs + info)
    struct.pack_into("<I", data, inputs + info + 32 + 24 * s, 0x7fffffff)
elif what == "section record":
    info, = struct.unpack_from("<I", data, entry_of(1) + 4)
    struct.pack_into("<Q", data, inputs + info + 32 + 8, 1 << 40)
elif what == "got count":
    got_plt, size = sec[0x6fff4703]
    struct.pack_into("<I", data, got_plt, 1 << 20)
elif what == "got kind":
    got_plt, size = sec[0x6fff4703]
    g, = struct.unpack_from("<I", data, got_plt)
    used = [n for n in range(g) if data[got_plt + 8 + n] != 0xff]
    if not used:
        sys.exit("no GOT entry")
    data[got_plt + 8 + used[0]] = 0x45
elif what in ("relocation place", "relocation section"):
    # Every stored record: one just too close to its section's end for
    # the widest field, or one naming no section.
    relocs, size = sec[0x6fff4702]
    if size < 24:
        sys.exit("no stored relocation")
    for r in range(relocs, relocs + size - 23, 24):
        shndx, = struct.unpack_from("<I", data, r + 4)
        if what == "relocation section":
            struct.pack_into("<I", data, r + 4, shnum)
        else:
            sh_size, = struct.unpack_from("<Q", data, shoff + 64 * shndx + 32)
            struct.pack_into("<Q", data, r + 8, sh_size - 7)
elif what == "shared symbol":
    info, = struct.unpack_from("<I", data, entry_of(4) + 4)
    struct.pack_into("<II", data, inputs + info + 4, 1, 0x3ffffff0)
open(path, "wb").write(data)
PY
}
for what in "info offset" "member offset" "symbol index" "section record" "got count" \
            "got kind" "shared symbol" "relocation place" "relocation section"; do
  corrupt "$what" || fail "corrupt $what"
  expect_refused "corrupt $what" "incremental data from previous build is corrupt"
  cp prog.saved prog
done

# Previous outputs given with --incremental-base: bad or truncated files
# are refused with a reason, never read outside their bytes.
base_case() {
  local what=$1 reason=$2
  eval "run_capture r $(link_words --incremental-update -Wl,--incremental-base=base)"
  expect_eq "$what: status" 2 "$r_status"
  expect_contains "$what: reason" "$reason" "$r_err"
}
printf 'not an object' > base
base_case "text file" "$FALLBACK output is not an ELF file."
printf '\177ELF' > base
base_case "four bytes" "$FALLBACK ELF file too short"
head -c 64 prog.saved > base
base_case "header only" "$FALLBACK incremental data from previous build is corrupt"
size=$(stat -c %s prog.saved)
head -c $((size - 100)) prog.saved > base
base_case "truncated" "$FALLBACK incremental data from previous build is corrupt"
: > base
base_case "empty" "base: incremental base file is empty"
eval "run_capture r $(link_words --incremental-update -Wl,--incremental-base=prog)"
expect_eq "base is the output: status" 1 "$r_status"
expect_contains "base is the output" "prog: incremental base and output file name are the same" \
  "$r_err"
capture out ./prog
expect_eq "output kept after the refusals" "value 1" "$out"

# Targets without in-place update hooks are refused the same way (ARM).
write_file hello.c <<'C'
#include <stdio.h>
int main(void) { puts("hello arm"); return 0; }
C
compile_arm hello.o hello.c -march=armv7-a
L=$ARM_SYSROOT/lib
arm_link=(-z norelro --dynamic-linker /lib/ld-linux-armhf.so.3 "$L/crt1.o" "$L/crti.o"
          "$ARM_GCC_DIR/crtbegin.o" hello.o "$L/libc.so.6" "$L/libc_nonshared.a"
          "$L/ld-linux-armhf.so.3" "$ARM_GCC_DIR/libgcc.a" "$ARM_GCC_DIR/crtend.o" "$L/crtn.o"
          -o arm-prog)
run_capture r "$QUARN" --incremental "${arm_link[@]}"
expect_eq "ARM first link ($r_err)" 0 "$r_status"
run_capture r "$QUARN" --incremental "${arm_link[@]}"
expect_eq "ARM second link ($r_err)" 0 "$r_status"
expect_contains "ARM refused" "$FALLBACK in-place update of elf32-littlearm output is not supported" \
  "$r_err"
capture out run_arm ./arm-prog
expect_eq "ARM program" "hello arm" "$out"
before=$(md5sum < arm-prog)
run_capture r "$QUARN" --incremental-update "${arm_link[@]}"
expect_eq "ARM update status" 2 "$r_status"
expect_eq "ARM output kept" "$before" "$(md5sum < arm-prog)"
