#!/usr/bin/env python3
"""Writes a damaged copy of a little-endian ELF file (32- or 64-bit) or an archive.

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

EHDR32 = {"e_type": (16, "H"), "e_machine": (18, "H"), "e_shoff": (32, "I"), "e_flags": (36, "I"),
          "e_ehsize": (40, "H"), "e_shentsize": (46, "H"), "e_shnum": (48, "H"),
          "e_shstrndx": (50, "H")}
SHDR32 = {"name": (0, "I"), "type": (4, "I"), "flags": (8, "I"), "addr": (12, "I"),
          "offset": (16, "I"), "size": (20, "I"), "link": (24, "I"), "info": (28, "I"),
          "addralign": (32, "I"), "entsize": (36, "I")}
SYM32 = {"name": (0, "I"), "value": (4, "I"), "size": (8, "I"), "info": (12, "B"),
         "other": (13, "B"), "shndx": (14, "H")}
EHDR64 = {"e_type": (16, "H"), "e_machine": (18, "H"), "e_shoff": (40, "Q"), "e_flags": (48, "I"),
          "e_ehsize": (52, "H"), "e_shentsize": (58, "H"), "e_shnum": (60, "H"),
          "e_shstrndx": (62, "H")}
SHDR64 = {"name": (0, "I"), "type": (4, "I"), "flags": (8, "Q"), "addr": (16, "Q"),
          "offset": (24, "Q"), "size": (32, "Q"), "link": (40, "I"), "info": (44, "I"),
          "addralign": (48, "Q"), "entsize": (56, "Q")}
SYM64 = {"name": (0, "I"), "info": (4, "B"), "other": (5, "B"), "shndx": (6, "H"),
         "value": (8, "Q"), "size": (16, "Q")}


class Layout:
    """Where the fields lie in a file of one class."""

    def __init__(self, data):
        self.wide = data[4] == 2
        self.ehdr = EHDR64 if self.wide else EHDR32
        self.shdr = SHDR64 if self.wide else SHDR32
        self.sym = SYM64 if self.wide else SYM32
        self.shdr_size = 64 if self.wide else 40
        self.sym_size = 24 if self.wide else 16

    def get(self, data, offset, field):
        return struct.unpack_from("<" + field[1], data, offset + field[0])[0]


def number(text):
    return int(text, 0)


def put(data, offset, fmt, value):
    struct.pack_into("<" + fmt, data, offset, value & ((1 << (8 * struct.calcsize(fmt))) - 1))


def sections(data):
    lay = Layout(data)
    shoff = lay.get(data, 0, lay.ehdr["e_shoff"])
    shnum = lay.get(data, 0, lay.ehdr["e_shnum"])
    shstrndx = lay.get(data, 0, lay.ehdr["e_shstrndx"])
    headers = []
    for i in range(shnum):
        h = shoff + lay.shdr_size * i
        headers.append({key: lay.get(data, h, field) for key, field in lay.shdr.items()}
                       | {"header": h})
    names_offset = headers[shstrndx]["offset"]
    out = []
    for h in headers:
        start = names_offset + h["name"]
        end = data.index(b"\0", start)
        out.append({"header": h["header"], "name": data[start:end].decode(),
                    "offset": h["offset"], "size": h["size"], "link": h["link"],
                    "type": h["type"]})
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
    lay = Layout(data)
    count = symtab["size"] // lay.sym_size
    for i in range(count):
        entry = symtab["offset"] + lay.sym_size * i
        if which.startswith("#"):
            if i == int(which[1:]):
                return entry
            continue
        st_name = lay.get(data, entry, lay.sym["name"])
        start = strtab["offset"] + st_name
        if data[start:data.index(b"\0", start)].decode() == which:
            return entry
    sys.exit("no symbol " + which)


def edit_reloc(data, lay, section, n, field, value):
    # REL entries hold offset and info, RELA ones an addend after them; the
    # info word packs symbol and type as 24:8 bits in 32-bit files, 32:32 in
    # 64-bit ones.
    word = "Q" if lay.wide else "I"
    width = struct.calcsize(word)
    entry_size = width * (3 if section["type"] == 4 else 2)
    entry = section["offset"] + entry_size * n
    info, = struct.unpack_from("<" + word, data, entry + width)
    shift = 32 if lay.wide else 8
    type_mask = (1 << shift) - 1
    if field == "offset":
        put(data, entry, word, value)
    elif field == "info":
        put(data, entry + width, word, value)
    elif field == "type":
        put(data, entry + width, word, (info & ~type_mask) | value)
    elif field == "sym":
        put(data, entry + width, word, (value << shift) | (info & type_mask))
    else:
        sys.exit("unknown relocation field " + field)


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
        lay = Layout(data)
        if w[0] == "ehdr":
            offset, fmt = lay.ehdr[w[1]]
            put(data, offset, fmt, number(w[2]))
        elif w[0] == "shdr":
            offset, fmt = lay.shdr[w[2]]
            put(data, find_section(data, w[1])["header"] + offset, fmt, number(w[3]))
        elif w[0] == "sym":
            offset, fmt = lay.sym[w[2]]
            put(data, find_symbol(data, w[1]) + offset, fmt, number(w[3]))
        elif w[0] == "rel":
            edit_reloc(data, lay, find_section(data, w[1]), int(w[2]), w[3], number(w[4]))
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
