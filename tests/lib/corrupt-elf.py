#!/usr/bin/env python3
"""Writes a damaged copy of a 32-bit little-endian ELF file or an archive.

  corrupt-elf.py IN OUT EDIT...

Each EDIT is a word list separated by commas, applied in order:
  ehdr,FIELD,VALUE             e_type e_machine e_shoff e_flags e_shentsize
                               e_shnum e_shstrndx e_ehsize
  shdr,SECTION,FIELD,VALUE     name type flags addr offset size link info
                               addralign entsize of the first section called
                               SECTION (or numbered #N)
  sym,SYMBOL,FIELD,VALUE       name value size info other shndx of the first
                               symbol-table entry called SYMBOL (or #N)
  rel,SECTION,N,FIELD,VALUE    offset info type sym of relocation N of the
                               relocation section SECTION
  data,SECTION,OFFSET,HEX      bytes written at OFFSET of SECTION's contents
  truncate,SIZE                the file cut to SIZE bytes
  member,N,FIELD,TEXT          in an archive: header field name, size or
                               magic of member N (0 is the first header)
VALUE is decimal or 0x-hexadecimal. Field offsets come from the file's own
headers, so the edits do not depend on where the compiler put things.
"""

import struct
import sys

EHDR = {"e_type": (16, "H"), "e_machine": (18, "H"), "e_shoff": (32, "I"), "e_flags": (36, "I"),
        "e_ehsize": (40, "H"), "e_shentsize": (46, "H"), "e_shnum": (48, "H"),
        "e_shstrndx": (50, "H")}
SHDR = {"name": (0, "I"), "type": (4, "I"), "flags": (8, "I"), "addr": (12, "I"),
        "offset": (16, "I"), "size": (20, "I"), "link": (24, "I"), "info": (28, "I"),
        "addralign": (32, "I"), "entsize": (36, "I")}
SYM = {"name": (0, "I"), "value": (4, "I"), "size": (8, "I"), "info": (12, "B"),
       "other": (13, "B"), "shndx": (14, "H")}


def number(text):
    return int(text, 0)


def put(data, offset, fmt, value):
    struct.pack_into("<" + fmt, data, offset, value & ((1 << (8 * struct.calcsize(fmt))) - 1))


def sections(data):
    shoff, = struct.unpack_from("<I", data, 32)
    shnum, shstrndx = struct.unpack_from("<HH", data, 48)
    headers = []
    for i in range(shnum):
        h = shoff + 40 * i
        headers.append((h,) + struct.unpack_from("<10I", data, h))
    names_offset = headers[shstrndx][5]
    out = []
    for h in headers:
        start = names_offset + h[1]
        end = data.index(b"\0", start)
        out.append({"header": h[0], "name": data[start:end].decode(), "offset": h[5],
                    "size": h[6], "link": h[7], "type": h[2]})
    return out


def find_section(data, which):
    secs = sections(data)
    if which.startswith("#"):
        return secs[int(which[1:])]
    for s in secs:
        if s["name"] == which:
            return s
    sys.exit("no section " + which)


def find_symbol(data, which):
    secs = sections(data)
    symtab = next(s for s in secs if s["type"] == 2)
    strtab = secs[symtab["link"]]
    count = symtab["size"] // 16
    for i in range(count):
        entry = symtab["offset"] + 16 * i
        if which.startswith("#"):
            if i == int(which[1:]):
                return entry
            continue
        st_name, = struct.unpack_from("<I", data, entry)
        start = strtab["offset"] + st_name
        if data[start:data.index(b"\0", start)].decode() == which:
            return entry
    sys.exit("no symbol " + which)


def edit_member(data, n, field, text):
    offset = 8
    for _ in range(n):
        size = int(data[offset + 48:offset + 58].decode().strip())
        offset += 60 + size + (size & 1)
    start, width = {"name": (0, 16), "size": (48, 10), "magic": (58, 2)}[field]
    data[offset + start:offset + start + width] = text.encode().ljust(width, b" ")[:width]


def main():
    src, dst = sys.argv[1], sys.argv[2]
    data = bytearray(open(src, "rb").read())
    for edit in sys.argv[3:]:
        w = edit.split(",")
        if w[0] == "ehdr":
            offset, fmt = EHDR[w[1]]
            put(data, offset, fmt, number(w[2]))
        elif w[0] == "shdr":
            offset, fmt = SHDR[w[2]]
            put(data, find_section(data, w[1])["header"] + offset, fmt, number(w[3]))
        elif w[0] == "sym":
            offset, fmt = SYM[w[2]]
            put(data, find_symbol(data, w[1]) + offset, fmt, number(w[3]))
        elif w[0] == "rel":
            entry = find_section(data, w[1])["offset"] + 8 * int(w[2])
            info, = struct.unpack_from("<I", data, entry + 4)
            value = number(w[4])
            if w[3] == "offset":
                put(data, entry, "I", value)
            elif w[3] == "info":
                put(data, entry + 4, "I", value)
            elif w[3] == "type":
                put(data, entry + 4, "I", (info & ~0xff) | value)
            elif w[3] == "sym":
                put(data, entry + 4, "I", (value << 8) | (info & 0xff))
        elif w[0] == "data":
            s = find_section(data, w[1])
            start = s["offset"] + number(w[2])
            patch = bytes.fromhex(w[3])
            data[start:start + len(patch)] = patch
        elif w[0] == "truncate":
            del data[number(w[1]):]
        elif w[0] == "member":
            edit_member(data, int(w[1]), w[2], w[3])
        else:
            sys.exit("unknown edit " + edit)
    with open(dst, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
