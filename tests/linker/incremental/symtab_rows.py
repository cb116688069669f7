"""symtab_rows.py FILE [NAME...]: checks the .symtab of the x86-64 ELF FILE
(locals before sh_info and globals after it, names inside .strtab, section
indexes inside the header table) and prints one sorted line per named
symbol: name, binding, type, visibility, size, section name and value. The
value is left out for the NAMEs given (symbols whose place may differ)."""
import struct
import sys

BINDS = {0: "LOCAL", 1: "GLOBAL", 2: "WEAK", 10: "UNIQUE"}
VIS = {0: "DEFAULT", 1: "INTERNAL", 2: "HIDDEN", 3: "PROTECTED"}


def main(path, floating):
    data = open(path, "rb").read()
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shnum, shstrndx = struct.unpack_from("<HH", data, 0x3c)
    shdrs = [struct.unpack_from("<IIQQQQIIQQ", data, shoff + 64 * i) for i in range(shnum)]
    shstr = shdrs[shstrndx][4]

    def cstr(off):
        return data[off:data.index(b"\0", off)].decode()

    symtabs = [s for s in shdrs if s[1] == 2]
    if len(symtabs) != 1:
        sys.exit("%d symbol tables" % len(symtabs))
    symtab = symtabs[0]
    strtab = shdrs[symtab[6]]
    count = symtab[5] // 24
    if symtab[5] % 24 or symtab[9] != 24:
        sys.exit("bad .symtab size or entry size")
    rows = []
    for i in range(1, count):
        name, info, other, shndx, value, size = struct.unpack_from(
            "<IBBHQQ", data, symtab[4] + 24 * i)
        bind = info >> 4
        if (bind == 0) != (i < symtab[7]):
            sys.exit("entry %d: binding %d on the wrong side of sh_info %d" % (i, bind, symtab[7]))
        if name >= strtab[5]:
            sys.exit("entry %d: name offset %d outside .strtab" % (i, name))
        if 0 < shndx < 0xff00 and shndx >= shnum:
            sys.exit("entry %d: section index %d outside the table" % (i, shndx))
        sym_name = cstr(strtab[4] + name)
        if not sym_name or (info & 15) == 4:  # unnamed or STT_FILE
            continue
        section = cstr(shstr + shdrs[shndx][0]) if 0 < shndx < 0xff00 else str(shndx)
        shown = "-" if sym_name in floating else "%x" % value
        rows.append("%s %s %d %s %d %s %s" % (sym_name, BINDS.get(bind, bind), info & 15,
                                              VIS[other & 3], size, section, shown))
    print("\n".join(sorted(rows)))


main(sys.argv[1], set(sys.argv[2:]))
