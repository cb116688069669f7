"""symbol_place.py FILE SYMBOL: prints the file offset of the first byte of
SYMBOL's definition in the x86-64 ELF FILE and its size, for tests that
check that an update left an object's bytes where they were."""
import struct
import sys


def main(path, wanted):
    data = open(path, "rb").read()
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shnum, = struct.unpack_from("<H", data, 0x3c)
    shdrs = [struct.unpack_from("<IIQQQQIIQQ", data, shoff + 64 * i) for i in range(shnum)]
    symtab = next(s for s in shdrs if s[1] == 2)
    strtab = shdrs[symtab[6]]
    for i in range(symtab[5] // 24):
        name, _info, _other, shndx, value, size = struct.unpack_from(
            "<IBBHQQ", data, symtab[4] + 24 * i)
        end = data.index(b"\0", strtab[4] + name)
        if data[strtab[4] + name:end].decode() == wanted and 0 < shndx < len(shdrs):
            sec = shdrs[shndx]
            print(value - sec[3] + sec[4], size)
            return


main(sys.argv[1], sys.argv[2])
