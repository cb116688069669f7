"""plt16_records.py OBJECT: turns the ADDR16_HA and ADDR16_LO_DS records of
a little-endian 64-bit PowerPC object into PLT16_HA and PLT16_LO_DS, which
the assembler does not name in .reloc."""
import struct
import sys

data = bytearray(open(sys.argv[1], "rb").read())
shoff, = struct.unpack_from("<Q", data, 0x28)
shentsize, shnum = struct.unpack_from("<HH", data, 0x3a)
for i in range(shnum):
    sh = shoff + i * shentsize
    if struct.unpack_from("<I", data, sh + 4)[0] == 4:  # SHT_RELA
        offset, size = struct.unpack_from("<QQ", data, sh + 0x18)
        for r in range(offset, offset + size, 24):
            data[r + 8] = {6: 31, 57: 60}.get(data[r + 8], data[r + 8])
open(sys.argv[1], "wb").write(bytes(data))
