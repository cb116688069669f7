"""build_id_of.py FILE STYLE [CHUNK_SIZE]: prints the build-id note of the
x86-64 ELF FILE and the id computed from its bytes, the note's descriptor
read as zeros: "sha1" and "md5" over the whole file, "tree" the SHA-1 of
the MD5s of every CHUNK_SIZE piece. For tests of an update's build-id."""
import hashlib
import struct
import sys


def main(path, style, chunk):
    data = bytearray(open(path, "rb").read())
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shnum, = struct.unpack_from("<H", data, 0x3c)
    for i in range(shnum):
        sh_type, = struct.unpack_from("<I", data, shoff + 64 * i + 4)
        offset, size = struct.unpack_from("<QQ", data, shoff + 64 * i + 24)
        if sh_type != 7 or size < 16:
            continue
        namesz, descsz, kind = struct.unpack_from("<III", data, offset)
        if kind != 3:
            continue
        desc = offset + 12 + ((namesz + 3) & ~3)
        stored = bytes(data[desc:desc + descsz])
        data[desc:desc + descsz] = bytes(descsz)
        if style == "tree":
            digests = b"".join(hashlib.md5(data[k:k + chunk]).digest()
                               for k in range(0, len(data), chunk))
            computed = hashlib.sha1(digests).hexdigest()
        else:
            computed = hashlib.new(style, data).hexdigest()
        print(stored.hex(), computed)
        return
    print("no build-id note")


main(sys.argv[1], sys.argv[2], int(sys.argv[3]) if len(sys.argv) > 3 else 0)
