#!/usr/bin/env python3
"""Makes the seed corpus of one fuzz target from the sources in fuzz/seeds.

  make-seeds.py KIND OUT_DIR SEEDS_DIR [QUARN]

KIND is object, shared, archive, demangle, attributes, ehframe, link,
kestrin-script, kestrin-archive or tools (the files the inspection tools
read: objects with and without debugging information, shared objects and
an archive). Objects
are compiled with clang for ARM and a few other targets, archives made with
llvm-ar, shared objects linked by QUARN (and taken from the Debian armhf C
library where present). OUT_DIR is emptied first.
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile

ARM = ["--target=arm-linux-gnueabihf", "-mfloat-abi=hard"]
DEBIAN = "/usr/arm-linux-gnueabihf/lib"
OTHER_TARGETS = [["--target=x86_64-linux-gnu"], ["--target=i386-linux-gnu"],
                 ["--target=aarch64-linux-gnu"], ["--target=armeb-linux-gnueabihf"],
                 ["--target=mips-linux-gnu"], ["--target=powerpc64le-linux-gnu"],
                 ["--target=sparc-linux-gnu", "-fintegrated-as"]]


def compile_to(tmp, source, out, flags, cxx=False):
    path = os.path.join(tmp, out)
    subprocess.run(["clang++" if cxx else "clang", "-c", source, "-o", path] + flags,
                   check=True, stderr=subprocess.DEVNULL)
    return path


def arm_objects(seeds, tmp):
    """The ARM objects every kind draws on, by name."""
    s = lambda name: os.path.join(seeds, name)
    objs = {
        "prog.o": compile_to(tmp, s("prog.c"), "prog.o", ARM + ["-O1", "-g"]),
        "prog-O0.o": compile_to(tmp, s("prog.c"), "prog-O0.o", ARM + ["-O0", "-mthumb"]),
        "helper.o": compile_to(tmp, s("helper.c"), "helper.o",
                               ARM + ["-O1", "-ffunction-sections", "-fdata-sections"]),
        "lib1.o": compile_to(tmp, s("lib1.c"), "lib1.o", ARM + ["-O1"]),
        "lib2.o": compile_to(tmp, s("lib2.c"), "lib2.o", ARM + ["-O1", "-g"]),
        "shared.o": compile_to(tmp, s("shared.c"), "shared.o", ARM + ["-O1", "-fPIC"]),
        "uses-shared.o": compile_to(tmp, s("uses-shared.c"), "uses-shared.o", ARM + ["-O1"]),
        "unwind.o": compile_to(tmp, s("unwind.cc"), "unwind.o", ARM + ["-O0", "-fPIC"], cxx=True),
        "eh-frame.o": compile_to(tmp, s("eh-frame.s"), "eh-frame.o", ARM),
    }
    return objs


def elf_sections(data):
    """(name, type, offset, size, link, info) of a 32-bit little-endian ELF file."""
    shoff, = struct.unpack_from("<I", data, 32)
    shnum, shstrndx = struct.unpack_from("<HH", data, 48)
    headers = [struct.unpack_from("<10I", data, shoff + 40 * i) for i in range(shnum)]
    names = headers[shstrndx]
    out = []
    for h in headers:
        start = names[4] + h[0]
        name = data[start:data.index(b"\0", start)].decode()
        out.append((name, h[1], h[4], h[5], h[6], h[7]))
    return out


def section_bytes(path, name):
    data = open(path, "rb").read()
    for s in elf_sections(data):
        if s[0] == name:
            return data[s[2]:s[2] + s[3]]
    return None


def write(out, name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


def make_object(seeds, out, tmp):
    for name, path in arm_objects(seeds, tmp).items():
        shutil.copy(path, os.path.join(out, name))
    for i, flags in enumerate(OTHER_TARGETS):
        try:
            path = compile_to(tmp, os.path.join(seeds, "prog.c"), "other%d.o" % i, flags + ["-O1"])
            shutil.copy(path, os.path.join(out, "prog-%s.o" % flags[0].split("=")[1]))
        except subprocess.CalledProcessError:
            pass
    for name in ["crt1.o", "crti.o", "crtn.o"]:
        if os.path.exists(os.path.join(DEBIAN, name)):
            shutil.copy(os.path.join(DEBIAN, name), os.path.join(out, "debian-" + name))


# The machines of the link targets, in the order of their first byte.
LINK_MACHINES = [("arm", ARM), ("x86_64", ["--target=x86_64-linux-gnu"]),
                 ("aarch64", ["--target=aarch64-linux-gnu"])]


def good_objects(seeds, fixed, tmp, machine, flags, names):
    """Compiles the sources NAMES (without .c) for MACHINE into FIXED."""
    os.makedirs(fixed, exist_ok=True)
    paths = []
    for name in names:
        path = compile_to(tmp, os.path.join(seeds, name + ".c"), machine + name + ".o",
                          flags + ["-O1"])
        shutil.copy(path, os.path.join(fixed, name + ".o"))
        paths.append(path)
    return paths


def make_link(seeds, out, tmp):
    """Seeds are the program object of each machine after its number; the
    good objects it is linked with go to OUT-inputs/MACHINE."""
    s = lambda name: os.path.join(seeds, name)
    for number, (machine, flags) in enumerate(LINK_MACHINES):
        good_objects(seeds, os.path.join(out + "-inputs", machine), tmp, machine, flags,
                     ["helper", "lib1", "lib2"])
        # As users compile (position-independent), and without.
        variants = {"pie": ["-O1", "-g"], "nopic": ["-O1", "-fno-pic"], "O0": ["-O0"]}
        for variant, extra in variants.items():
            path = compile_to(tmp, s("prog.c"), machine + variant + ".o", flags + extra)
            write(out, "%s-%s.o" % (machine, variant), bytes([number]) + open(path, "rb").read())


def make_kestrin(seeds, out, tmp, kind):
    """kestrin's good ARM objects go to OUT-inputs; the seeds are the
    scripts of seeds/script, or archives of the objects but the program's,
    after the byte that chooses --whole-archive."""
    members = good_objects(seeds, out + "-inputs", tmp, "arm", ARM,
                           ["prog", "helper", "lib1", "lib2"])[1:]
    if kind == "kestrin-script":
        for name in os.listdir(os.path.join(seeds, "script")):
            shutil.copy(os.path.join(seeds, "script", name), os.path.join(out, name))
        return
    for name, objects in {"libgood.a": members, "libhelper.a": members[:1]}.items():
        path = os.path.join(tmp, name)
        subprocess.run(["llvm-ar", "--format=gnu", "rcs", path] + objects, check=True)
        data = open(path, "rb").read()
        write(out, name + ".needed", b"\0" + data)
        write(out, name + ".whole", b"\1" + data)


def make_shared(seeds, out, tmp, quarn):
    objs = arm_objects(seeds, tmp)
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
    subprocess.run([quarn, "-shared", "-soname", "libshared.so", "--version-script",
                    os.path.join(seeds, "shared.map"), "-o", os.path.join(out, "libshared.so"),
                    objs["shared.o"]], check=True, env=env)
    subprocess.run([quarn, "-shared", "-o", os.path.join(out, "libunwind-seed.so"),
                    objs["unwind.o"]], check=True, env=env)
    for name in ["libdl.so.2", "libanl.so.1", "libBrokenLocale.so.1"]:
        if os.path.exists(os.path.join(DEBIAN, name)):
            shutil.copy(os.path.join(DEBIAN, name), os.path.join(out, name))


def make_archive(seeds, out, tmp):
    objs = arm_objects(seeds, tmp)
    long_name = os.path.join(tmp, "a-member-with-a-rather-long-name.o")
    shutil.copy(objs["helper.o"], long_name)
    archives = {
        "libseed.a": [objs["lib1.o"], objs["lib2.o"]],
        "liblong.a": [objs["lib1.o"], long_name, objs["prog.o"]],
        "libcxx.a": [objs["unwind.o"], objs["shared.o"]],
    }
    for name, members in archives.items():
        path = os.path.join(tmp, name)
        subprocess.run(["llvm-ar", "--format=gnu", "rcs", path] + members, check=True)
        data = open(path, "rb").read()
        # The first byte chooses: every member, or the members the index
        # names.
        write(out, name + ".whole", b"\1" + data)
        write(out, name + ".needed", b"\0" + data)
    nonshared = os.path.join(DEBIAN, "libc_nonshared.a")
    if os.path.exists(nonshared):
        write(out, "libc_nonshared.a.needed", b"\0" + open(nonshared, "rb").read())


def make_tools(seeds, out, tmp):
    make_object(seeds, out, tmp)
    objs = arm_objects(seeds, tmp)
    prog = os.path.join(seeds, "prog.c")
    for triple in ["x86_64-linux-gnu", "aarch64-linux-gnu"]:
        path = compile_to(tmp, prog, triple + "-g.o", ["--target=" + triple, "-O1", "-g"])
        shutil.copy(path, os.path.join(out, triple + "-g.o"))
    subprocess.run(["llvm-ar", "--format=gnu", "rcs", os.path.join(out, "libseed.a"),
                    objs["lib1.o"], objs["lib2.o"]], check=True)
    for name in ["libdl.so.2", "libanl.so.1"]:
        if os.path.exists(os.path.join(DEBIAN, name)):
            shutil.copy(os.path.join(DEBIAN, name), os.path.join(out, name))


def make_demangle(seeds, out):
    for i, line in enumerate(open(os.path.join(seeds, "demangle.txt")).read().split()):
        # Options: none, and parameters with verbose output.
        write(out, "name%02d-plain" % i, b"\0" + line.encode())
        write(out, "name%02d-params" % i, b"\x09" + line.encode())


def make_attributes(seeds, out, tmp):
    variants = [["-march=armv7-a", "-mfpu=neon"], ["-march=armv6"], ["-march=armv8-a"],
                ["-march=armv7-m", "-mthumb"], ["-march=armv5te", "-mfloat-abi=soft"],
                ["-march=armv7-a", "-mfpu=vfpv3-d16", "-fshort-enums"],
                ["-march=armv8.1-m.main+mve", "-mthumb"]]
    sections = []
    for i, flags in enumerate(variants):
        try:
            flags = ["--target=arm-linux-gnueabihf"] + flags
            path = compile_to(tmp, os.path.join(seeds, "lib1.c"), "attr%d.o" % i, flags)
        except subprocess.CalledProcessError:
            continue
        data = section_bytes(path, ".ARM.attributes")
        if data:
            sections.append(data)
    for i, a in enumerate(sections):
        b = sections[(i + 1) % len(sections)]
        write(out, "pair%d" % i, struct.pack("<H", len(a)) + a + b)
    write(out, "one", struct.pack("<H", len(sections[0])) + sections[0])


def make_ehframe(seeds, out, tmp):
    path = arm_objects(seeds, tmp)["eh-frame.o"]
    data = open(path, "rb").read()
    secs = elf_sections(data)
    symtab = next(s for s in secs if s[1] == 2)
    # The fuzz target's symbols: section symbols of its two text sections
    # and its exception table, then the personality routine.
    target_index = {".text": 1, ".text.second": 2, ".gcc_except_table": 3}
    eh = next(s for s in secs if s[0] == ".eh_frame")
    rel = next(s for s in secs if s[0] == ".rel.eh_frame")
    strtab = secs[symtab[4]]
    relocs = b""
    for k in range(rel[3] // 8):
        offset, info = struct.unpack_from("<II", data, rel[2] + 8 * k)
        sym = info >> 8
        st_name, _, _, st_info, _, st_shndx = struct.unpack_from("<IIIBBH", data,
                                                                  symtab[2] + 16 * sym)
        if st_info & 0xf == 3:
            index = target_index.get(secs[st_shndx][0], 1)
        else:
            start = strtab[2] + st_name
            name = data[start:data.index(b"\0", start)]
            if name == b"__gxx_personality_v0":
                index = 5
            else:
                index = 7 if secs[st_shndx][0] == ".text.second" else 6
        relocs += struct.pack("<HBB", offset, index, info & 0xff)
    contents = data[eh[2]:eh[2] + eh[3]]
    write(out, "arm-eh-frame", bytes([rel[3] // 8]) + relocs + contents)
    write(out, "no-relocs", b"\0" + contents)


def main():
    kind, out, seeds = sys.argv[1], sys.argv[2], sys.argv[3]
    quarn = sys.argv[4] if len(sys.argv) > 4 else None
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    with tempfile.TemporaryDirectory() as tmp:
        if kind == "object":
            make_object(seeds, out, tmp)
        elif kind == "shared":
            make_shared(seeds, out, tmp, quarn)
        elif kind == "archive":
            make_archive(seeds, out, tmp)
        elif kind == "tools":
            make_tools(seeds, out, tmp)
        elif kind == "demangle":
            make_demangle(seeds, out)
        elif kind == "attributes":
            make_attributes(seeds, out, tmp)
        elif kind == "ehframe":
            make_ehframe(seeds, out, tmp)
        elif kind == "link":
            make_link(seeds, out, tmp)
        elif kind in ("kestrin-script", "kestrin-archive"):
            make_kestrin(seeds, out, tmp, kind)
        else:
            sys.exit("unknown kind " + kind)


if __name__ == "__main__":
    main()
