#!/usr/bin/env python3
"""Reads the incremental-link data of an output back and prints it as text.

A test helper only: it finds the sections by type, as an update does, and
prints one line per fact so that tests can grep for what they expect.
Exit status 1 with a message when the data is inconsistent."""
import struct
import sys

SHT_INPUTS, SHT_SYMTAB, SHT_RELOCS, SHT_GOT_PLT = 0x6fff4700, 0x6fff4701, 0x6fff4702, 0x6fff4703
TYPES = {1: "object", 2: "member", 3: "archive", 4: "shared", 5: "script"}


def fail(msg):
    print("bad incremental data: " + msg, file=sys.stderr)
    sys.exit(1)


def main(path):
    data = open(path, "rb").read()
    if data[:4] != b"\x7fELF":
        fail("not ELF")
    is64 = data[4] == 2
    end = "<" if data[5] == 1 else ">"

    def u16(o): return struct.unpack_from(end + "H", data, o)[0]
    def u32(o): return struct.unpack_from(end + "I", data, o)[0]
    def u64(o): return struct.unpack_from(end + "Q", data, o)[0]
    def word(o): return u64(o) if is64 else u32(o)

    shoff = u64(0x28) if is64 else u32(0x20)
    shentsize = u16(0x3a if is64 else 0x2e)
    shnum = u16(0x3c if is64 else 0x30)
    if shnum == 0 and shoff:
        # Extended numbering: the count is section 0's size.
        shnum = u64(shoff + 32) if is64 else u32(shoff + 20)
    shdrs = []
    for i in range(shnum):
        b = shoff + i * shentsize
        if is64:
            shdrs.append(dict(type=u32(b + 4), offset=u64(b + 24), size=u64(b + 32),
                              link=u32(b + 40), entsize=u64(b + 56)))
        else:
            shdrs.append(dict(type=u32(b + 4), offset=u32(b + 16), size=u32(b + 20),
                              link=u32(b + 24), entsize=u32(b + 36)))

    def first(t):
        for i, s in enumerate(shdrs):
            if i and s["type"] == t:
                return i
        fail("no section of type %#x" % t)

    ii, si, ri, gi = first(SHT_INPUTS), first(SHT_SYMTAB), first(SHT_RELOCS), first(SHT_GOT_PLT)
    for i in (si, ri, gi):
        if shdrs[i]["link"] != ii:
            fail("section %d not linked to the inputs section" % i)
    strtab = shdrs[shdrs[ii]["link"]]
    if strtab["type"] != 3:
        fail("inputs section does not link a string table")
    strings = data[strtab["offset"]:strtab["offset"] + strtab["size"]]
    print("entsize relocs %d symtab %d" % (shdrs[ri]["entsize"], shdrs[si]["entsize"]))

    def string(off):
        if off >= len(strings):
            fail("string offset %d out of range" % off)
        return strings[off:strings.index(b"\0", off)].decode()

    symtab = first(2)
    sym_size = 24 if is64 else 16
    sym_strings = shdrs[shdrs[symtab]["link"]]

    def sym_name(index):
        b = shdrs[symtab]["offset"] + index * sym_size
        if index * sym_size >= shdrs[symtab]["size"]:
            fail("symbol index %d out of range" % index)
        name = u32(b)
        o = sym_strings["offset"] + name
        return data[o:data.index(b"\0", o)].decode()

    base = shdrs[ii]["offset"]
    size = shdrs[ii]["size"]
    version, count, cmd = u32(base), u32(base + 4), u32(base + 8)
    print("version %d" % version)
    print("inputs %d" % count)
    print("command line %s" % string(cmd))
    record = 24 if is64 else 16
    reloc_record = 24 if is64 else 16
    chain_words = shdrs[si]["size"] // 4
    first_global = shdrs[symtab]["size"] // sym_size - chain_words
    entry_names = {}
    for i in range(count):
        entry_names[16 + 24 * i] = string(u32(base + 16 + 24 * i))
    for i in range(count):
        e = base + 16 + 24 * i
        name, info = string(u32(e)), u32(e + 4)
        flags, serial = u16(e + 20), u16(e + 22)
        kind = TYPES.get(flags & 0xff)
        if kind is None or info % 8 or info >= size:
            fail("entry %d" % i)
        mtime = struct.unpack_from(end + "q", data, e + 8)[0]
        print("input %d %s %s serial %d mtime %s" % (i, kind, name, serial,
                                                     "set" if mtime else "zero"))
        b = base + info
        if kind in ("object", "member"):
            nsec, nglob, nlocal, ngroups = u32(b), u32(b + 4), u32(b + 12), u32(b + 24)
            print("  sections %d globals %d locals %d groups %d" % (nsec, nglob, nlocal, ngroups))
            p = b + 32
            for _ in range(nsec):
                sname = string(u32(p)) if u32(p) else ""
                print("  section %s out %d" % (sname, u32(p + 4)))
                p += record
            for _ in range(nglob):
                x, defined, nxt, rcount, roff = (u32(p), u32(p + 4), u32(p + 8), u32(p + 12),
                                                  u32(p + 16))
                if rcount and roff % reloc_record:
                    fail("relocation offset %d" % roff)
                if rcount and roff + rcount * reloc_record > shdrs[ri]["size"]:
                    fail("relocations of %s out of range" % sym_name(x))
                d = "linker" if defined == 0xffffffff else str(defined)
                print("  global %s def %s relocs %d" % (sym_name(x) if x else "-", d, rcount))
                if nxt and (nxt >= size or nxt % 4):
                    fail("chain link %d" % nxt)
                p += 20
            for _ in range(ngroups):
                print("  group %s" % string(u32(p)))
                p += 4
        elif kind == "archive":
            m, u = u32(b), u32(b + 4)
            for k in range(m):
                off = u32(b + 8 + 4 * k)
                if off not in entry_names:
                    fail("member entry offset %d" % off)
                print("  member %s" % entry_names[off])
            for k in range(u):
                print("  unused %s" % string(u32(b + 8 + 4 * m + 4 * k)))
        elif kind == "shared":
            print("  soname %s" % string(u32(b)))
            for k in range(u32(b + 4)):
                w = u32(b + 8 + 4 * k)
                print("  symbol %s flag %d" % (sym_name(w & 0x3fffffff), w >> 30))
        elif kind == "script":
            for k in range(u32(b)):
                off = u32(b + 4 + 4 * k)
                if off not in entry_names:
                    fail("script input offset %d" % off)
                print("  names %s" % entry_names[off])

    # Symbol chains: every chain ends, and its records count relocations.
    sb = shdrs[si]["offset"]
    for j in range(chain_words):
        head = u32(sb + 4 * j)
        links = 0
        total = 0
        while head:
            if head >= size or links > count:
                fail("chain of %s" % sym_name(first_global + j))
            total += u32(base + head + 12)
            head = u32(base + head + 8)
            links += 1
        if links:
            print("chain %s records %d relocs %d" % (sym_name(first_global + j), links, total))

    gb = shdrs[gi]["offset"]
    g, p = u32(gb), u32(gb + 4)
    if shdrs[gi]["size"] != 8 + ((g + 3) & ~3) + 8 * g + 4 * p:
        fail("GOT/PLT section size")
    print("got %d plt %d" % (g, p))
    desc = gb + 8 + ((g + 3) & ~3)
    for n in range(g):
        t = data[gb + 8 + n]
        if t == 0xff:
            print("got %d reserved" % n)
        elif t & 0x80:
            print("got %d local type %d" % (n, t & 0x7f))
        else:
            print("got %d global %s type %d" % (n, sym_name(u32(desc + 8 * n)), t))
    for n in range(p):
        print("plt %d %s" % (n, sym_name(u32(desc + 8 * g + 4 * n))))


if __name__ == "__main__":
    main(sys.argv[1])
