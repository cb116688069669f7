#!/usr/bin/env python3
"""Reads TILE-Gx outputs for the end-to-end tests, which have no
disassembler for this machine: section places, bundles and words at an
address, and the PLT with its .got.plt words recomputed from the entry
templates and compared byte for byte.

  tilegx_bytes.py section FILE NAME      -> "ADDRESS SIZE" (hex), or "none"
  tilegx_bytes.py bundle FILE ADDRESS    -> the 64-bit bundle there (hex)
  tilegx_bytes.py word FILE ADDRESS      -> the address-sized word there (hex)
  tilegx_bytes.py field FILE ADDRESS POS WIDTH -> bits POS.. of the bundle (hex)
  tilegx_bytes.py plt FILE               -> "ok N" or the first difference
"""
import struct
import sys

PLT_HEADER = {
    32: bytes.fromhex("003048516e235818" "0030bc350040de9c" "ffaf304060736a28"),
    64: bytes.fromhex("003048516e43a018" "0030bc350040de9e" "ffaf304060736a28"),
}
PLT_ENTRY = {
    32: bytes.fromhex("dc0f00100df06a28" "db0f00108e030038" "9cc60dd06d030038"
                      "9bb6c5adff57e08c" "dd0f0070" "80736a28"),
    64: bytes.fromhex("dc0f00100df06a28" "db0f00108e030038" "9cc60dd06d030038"
                      "9bb6c5adff57e08e" "dd0f0070" "80736a28"),
}
X0, X1 = 12, 43


class Elf:
    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        d = self.data
        self.size = 64 if d[4] == 2 else 32
        self.e = ">" if d[5] == 2 else "<"
        if self.size == 64:
            shoff, = struct.unpack_from(self.e + "Q", d, 0x28)
            shentsize, shnum, shstrndx = struct.unpack_from(self.e + "HHH", d, 0x3A)
            fmt = "IIQQQQIIQQ"
        else:
            shoff, = struct.unpack_from(self.e + "I", d, 0x20)
            shentsize, shnum, shstrndx = struct.unpack_from(self.e + "HHH", d, 0x2E)
            fmt = "IIIIIIIIII"
        self.sections = []
        for i in range(shnum):
            s = struct.unpack_from(self.e + fmt, d, shoff + i * shentsize)
            self.sections.append(s)
        strtab = self.sections[shstrndx]
        self.names = {}
        for s in self.sections:
            start = strtab[4] + s[0]
            end = d.index(b"\0", start)
            self.names[d[start:end].decode()] = s

    def section(self, name):
        s = self.names.get(name)
        return None if s is None else (s[3], s[5], s[4])  # address, size, offset

    def at(self, address, length):
        for s in self.sections:
            if s[1] != 8 and s[3] <= address and address + length <= s[3] + s[5] and s[3] != 0:
                off = s[4] + address - s[3]
                return self.data[off:off + length]
        raise SystemExit("no bytes at 0x%x" % address)

    def bundle(self, address):
        return struct.unpack(self.e + "Q", self.at(address, 8))[0]

    def word(self, address):
        fmt = "Q" if self.size == 64 else "I"
        return struct.unpack(self.e + fmt, self.at(address, self.size // 8))[0]


def put16(bundle, pos, value):
    return (bundle & ~(0xFFFF << pos)) | ((value & 0xFFFF) << pos)


def expected_plt(elf):
    plt_addr, plt_size, _ = elf.section(".plt")
    got_addr, got_size, _ = elf.section(".got.plt")
    size, e = elf.size, elf.e
    word = size // 8
    n = plt_size // 40 - 1
    plt = bytearray(PLT_HEADER[size] + bytes(16))
    for i in range(n):
        entry = PLT_ENTRY[size]
        # Big-endian outputs copy the same bytes and patch them as
        # big-endian bundles.
        b = [struct.unpack_from(e + "Q", entry, 8 * k)[0] for k in range(5)]
        after = plt_addr + 40 * (i + 1) + 8
        B = (got_addr + word * (2 + i) - after) & 0xFFFFFFFF
        D = (got_addr - after) & 0xFFFFFFFF
        b[0] = put16(b[0], X0, B >> 16)
        b[1] = put16(b[1], X1, B)
        b[1] = put16(b[1], X0, D >> 16)
        b[2] = put16(b[2], X1, D)
        b[4] = put16(b[4], X0, i)
        for k in range(5):
            plt += struct.pack(e + "Q", b[k])
    wfmt = e + ("Q" if size == 64 else "I")
    mask = (1 << size) - 1
    got = struct.pack(wfmt, mask) + struct.pack(wfmt, 0)
    for i in range(n):
        got += struct.pack(wfmt, plt_addr)
    return bytes(plt), got, n


def main(argv):
    cmd, path = argv[1], argv[2]
    elf = Elf(path)
    if cmd == "section":
        s = elf.section(argv[3])
        print("none" if s is None else "%x %x" % (s[0], s[1]))
    elif cmd == "bundle":
        print("%016x" % elf.bundle(int(argv[3], 16)))
    elif cmd == "word":
        print("%x" % elf.word(int(argv[3], 16)))
    elif cmd == "field":
        pos, width = int(argv[4]), int(argv[5])
        print("%x" % ((elf.bundle(int(argv[3], 16)) >> pos) & ((1 << width) - 1)))
    elif cmd == "plt":
        plt, got, n = expected_plt(elf)
        plt_addr, plt_size, plt_off = elf.section(".plt")
        got_addr, got_size, got_off = elf.section(".got.plt")
        have_plt = elf.data[plt_off:plt_off + plt_size]
        have_got = elf.data[got_off:got_off + len(got)]
        for what, want, have in (("plt", plt, have_plt), ("got.plt", got, have_got)):
            if want != have:
                for k in range(min(len(want), len(have))):
                    if want[k] != have[k]:
                        print("%s differs at byte %d: want %s have %s"
                              % (what, k, want[k:k + 8].hex(), have[k:k + 8].hex()))
                        return 1
                print("%s size: want %d have %d" % (what, len(want), len(have)))
                return 1
        print("ok %d" % n)
    else:
        raise SystemExit("unknown command " + cmd)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
