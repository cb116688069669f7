"""symbol_name_offsets.py FILE: prints the size of the .strtab of the x86-64
ELF FILE, then one sorted line per named .symtab entry: its name and the
offset of the name in .strtab."""
import struct
import sys


def main(path):
    data = open(path, "rb").read()
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shnum, = struct.unpack_from("<H", data, 0x3c)
    shdrs = [struct.unpack_from("<IIQQQQIIQQ", data, shoff + 64 * i) for i in range(shnum)]
    symtab = [s for s in shdrs if s[1] == 2][0]
    strtab = shdrs[symtab[6]]
    print("strtab size %d" % strtab[5])
    rows = []
    for i in range(1, symtab[5] // 24):
        st_name, = struct.unpack_from("<I", data, symtab[4] + 24 * i)
        if st_name == 0:
            continue
        if st_name >= strtab[5]:
            sys.exit("name offset %d beyond .strtab" % st_name)
        at = strtab[4] + st_name
        rows.append("%s %d" % (data[at:data.index(b"\0", at)].decode(), st_name))
    print("\n".join(sorted(rows)))


main(sys.argv[1])
