# A 64-bit object whose section-name table has no file bytes and a size
# past 4 GiB: the link ends with status 1 and an error naming the object,
# never an internal error, as a relocatable link and as a static one.
source "$QUARN_E2E_LIB"

write_file start.c <<'C'
int value = 7;
void _start(void) { for (;;) ; }
C
compile_for x86_64-linux-gnu start.o start.c
# The name table's header: type SHT_NOBITS, size 2^32.
python3 - start.o bad.o <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
shoff, = struct.unpack_from("<Q", data, 0x28)
shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x3a)
h = shoff + shentsize * shstrndx
struct.pack_into("<I", data, h + 4, 8)
struct.pack_into("<Q", data, h + 32, 1 << 32)
open(sys.argv[2], "wb").write(data)
PY

for mode in "-r" "-static -e _start"; do
  # shellcheck disable=SC2086
  run_capture link "$QUARN" $mode -o out bad.o
  expect_clean_failure "link $mode" link "bad.o: section name section is too large" out
done
