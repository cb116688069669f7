#!/usr/bin/env python3
"""Links mutated copies of valid ARM inputs and sorts what quarn does with them.

The inputs are made once with clang and llvm-ar from fuzz/seeds (objects, an
archive, a shared object that quarn links itself) and taken from the Debian
armhf C library (crt objects, small shared objects, libc_nonshared.a). Each
run picks a link, mutates one of its inputs (fields of the ELF header, of
section headers, symbols, relocations and version records, section bytes,
archive index, names and member headers, truncation) and runs quarn under a
time and memory limit. The outcome is one of:

  error      status 1 and the message names the mutated file
  unnamed    status 1 but no message names the mutated file
  success    status 0
  internal   an internal error
  crash      a sanitizer report or a signal
  hang       the time limit ran out
  memory     the memory limit was hit
  leftover   the link failed and left its output behind

Every outcome but the first three is a fault; one sample of each distinct
fault is kept (input, command and messages) under the findings directory.
"""

import argparse
import concurrent.futures
import hashlib
import os
import random
import re
import resource
import shutil
import signal
import struct
import subprocess
import sys
import time

ARM = ["--target=arm-linux-gnueabihf", "-mfloat-abi=hard"]
SYSROOT = "/usr/arm-linux-gnueabihf"
DEBIAN_LIB = SYSROOT + "/lib"

INTERESTING32 = [0, 1, 2, 3, 4, 7, 8, 0x10, 0x3f, 0x7f, 0x80, 0xff, 0x100, 0xfff, 0x1000,
                 0x7fff, 0xffff, 0x10000, 0x7fffffff, 0x80000000, 0x90000000, 0xfffffff0,
                 0xfffffffe, 0xffffffff]
INTERESTING16 = [0, 1, 2, 0x7f, 0xff, 0x100, 0x7fff, 0xff00, 0xfff0, 0xfff1, 0xfff2, 0xffff]


def run(cmd, **kw):
    subprocess.run(cmd, check=True, **kw)


# Inputs.

def build_inputs(src, quarn, work):
    """Compiles the seed sources and returns the valid inputs by name."""
    seeds = os.path.join(src, "fuzz", "seeds")
    base = os.path.join(work, "base")
    os.makedirs(base, exist_ok=True)
    out = {}

    def cc(name, source, *flags, cxx=False):
        path = os.path.join(base, name)
        run(["clang++" if cxx else "clang"] + ARM + ["-c", os.path.join(seeds, source), "-o", path]
            + list(flags))
        out[name] = path

    cc("prog.o", "prog.c", "-O1", "-g")
    cc("helper.o", "helper.c", "-O1", "-ffunction-sections", "-fdata-sections")
    cc("lib1.o", "lib1.c", "-O1")
    cc("lib2.o", "lib2.c", "-O1", "-g")
    cc("shared.o", "shared.c", "-O1", "-fPIC")
    cc("uses-shared.o", "uses-shared.c", "-O1")
    cc("unwind.o", "unwind.cc", "-O0", "-fPIC", cxx=True)
    lib = os.path.join(base, "libseed.a")
    if os.path.exists(lib):
        os.unlink(lib)
    run(["llvm-ar", "rcs", lib, out["lib1.o"], out["lib2.o"]])
    out["libseed.a"] = lib
    so = os.path.join(base, "libshared.so")
    run([quarn, "-shared", "-soname", "libshared.so", "--version-script",
         os.path.join(seeds, "shared.map"), "-o", so, out["shared.o"]],
        env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"))
    out["libshared.so"] = so
    for name in ["crt1.o", "crti.o", "crtn.o", "libc_nonshared.a", "libdl.so.2", "libanl.so.1",
                 "libatomic.so.1", "libBrokenLocale.so.1"]:
        path = os.path.join(DEBIAN_LIB, name)
        if os.path.exists(path):
            out[name] = path
    return out


def scenarios(inputs):
    """(name, arguments with {OUT} and input names, names that may be mutated)."""
    s = [
        ("static", ["-static", "-e", "_start", "-o", "{OUT}", "prog.o", "helper.o", "libseed.a"],
         ["prog.o", "helper.o", "libseed.a"]),
        ("static-threads", ["--threads", "--thread-count", "4", "-static", "-e", "_start", "-o",
                            "{OUT}", "prog.o", "helper.o", "libseed.a"],
         ["prog.o", "helper.o", "libseed.a"]),
        ("whole-archive", ["-static", "-e", "_start", "-o", "{OUT}", "prog.o", "helper.o",
                           "--whole-archive", "libseed.a"], ["libseed.a"]),
        ("relocatable", ["-r", "-o", "{OUT}", "prog.o", "helper.o"], ["prog.o", "helper.o"]),
        ("shared-cxx", ["-shared", "-o", "{OUT}", "unwind.o"], ["unwind.o"]),
        ("shared-versions", ["-shared", "--version-script", "@shared.map", "-o", "{OUT}",
                             "shared.o"], ["shared.o"]),
        ("dynamic", ["-dynamic-linker", "/lib/ld-linux-armhf.so.3", "-e", "main", "-o", "{OUT}",
                     "uses-shared.o", "libshared.so"], ["uses-shared.o", "libshared.so"]),
    ]
    debian_so = [n for n in ["libdl.so.2", "libanl.so.1", "libatomic.so.1", "libBrokenLocale.so.1"]
                 if n in inputs]
    if debian_so:
        s.append(("dynamic-debian", ["-dynamic-linker", "/lib/ld-linux-armhf.so.3", "-e", "main",
                                     "-o", "{OUT}", "uses-shared.o", "libshared.so"] + debian_so,
                  debian_so))
    if all(n in inputs for n in ["crt1.o", "crti.o", "crtn.o", "libc_nonshared.a"]):
        s.append(("crt", ["-dynamic-linker", "/lib/ld-linux-armhf.so.3", "-o", "{OUT}",
                          "--unresolved-symbols=ignore-all", "crt1.o", "crti.o", "uses-shared.o",
                          "libshared.so", "libc_nonshared.a", "crtn.o"],
                  ["crt1.o", "crti.o", "crtn.o", "libc_nonshared.a"]))
    return s


# ELF structure of a 32-bit little-endian file.

class Elf32:
    def __init__(self, data, base=0):
        self.base = base
        self.ok = len(data) >= base + 52 and data[base:base + 4] == b"\x7fELF" \
            and data[base + 4] == 1 and data[base + 5] == 1
        self.sections = []
        if not self.ok:
            return
        shoff, = struct.unpack_from("<I", data, base + 32)
        shentsize, shnum = struct.unpack_from("<HH", data, base + 46)
        self.shoff = base + shoff
        for i in range(shnum):
            off = self.shoff + i * 40
            if off + 40 > len(data):
                break
            f = struct.unpack_from("<10I", data, off)
            self.sections.append({"index": i, "hdr": off, "type": f[1], "offset": base + f[4],
                                  "size": f[5], "entsize": f[9]})

    def tables(self, types):
        return [s for s in self.sections if s["type"] in types and s["size"] > 0]


def put(data, off, fmt, value):
    if 0 <= off and off + struct.calcsize(fmt) <= len(data):
        struct.pack_into(fmt, data, off, value)


def get(data, off, fmt):
    if 0 <= off and off + struct.calcsize(fmt) <= len(data):
        return struct.unpack_from(fmt, data, off)[0]
    return 0


def value32(rng, orig):
    r = rng.random()
    if r < 0.6:
        return rng.choice(INTERESTING32)
    if r < 0.8:
        return (orig + rng.choice([-2, -1, 1, 2, 4, 0x100, 0x10000])) & 0xffffffff
    return orig ^ (1 << rng.randrange(32))


def value16(rng, orig):
    r = rng.random()
    if r < 0.6:
        return rng.choice(INTERESTING16)
    if r < 0.8:
        return (orig + rng.choice([-1, 1, 2])) & 0xffff
    return orig ^ (1 << rng.randrange(16))


# Field offsets and formats of the records.
EHDR_FIELDS = [(16, "<H"), (18, "<H"), (20, "<I"), (24, "<I"), (28, "<I"), (32, "<I"), (36, "<I"),
               (40, "<H"), (42, "<H"), (44, "<H"), (46, "<H"), (48, "<H"), (50, "<H"), (4, "<B"),
               (5, "<B"), (6, "<B")]
SHDR_FIELDS = [(0, "<I"), (4, "<I"), (8, "<I"), (12, "<I"), (16, "<I"), (20, "<I"), (24, "<I"),
               (28, "<I"), (32, "<I"), (36, "<I")]
SYM_FIELDS = [(0, "<I"), (4, "<I"), (8, "<I"), (12, "<B"), (13, "<B"), (14, "<H")]


def mutate_field(data, off, fmt, rng):
    if fmt == "<B":
        put(data, off, fmt, rng.choice([0, 1, 2, 3, 4, 5, 6, 0x10, 0x12, 0x16, 0x1a, 0x20, 0xff,
                                         rng.randrange(256)]))
    elif fmt == "<H":
        put(data, off, fmt, value16(rng, get(data, off, fmt)))
    else:
        put(data, off, fmt, value32(rng, get(data, off, fmt)))


def mutate_elf(data, base, end, rng, what=None):
    """Mutates the ELF file at BASE (ending at END) inside DATA; the kind done."""
    elf = Elf32(data, base)
    kinds = ["ehdr", "shdr", "shdr", "sym", "sym", "rel", "rel", "reltype", "content", "bytes",
             "version", "dynamic", "truncate"]
    kind = what or rng.choice(kinds)
    if not elf.ok or not elf.sections:
        kind = "bytes"
    if kind == "ehdr":
        off, fmt = rng.choice(EHDR_FIELDS)
        mutate_field(data, base + off, fmt, rng)
    elif kind == "shdr":
        s = rng.choice(elf.sections)
        off, fmt = rng.choice(SHDR_FIELDS)
        mutate_field(data, s["hdr"] + off, fmt, rng)
    elif kind == "sym":
        tabs = elf.tables({2, 11})
        if not tabs:
            return mutate_elf(data, base, end, rng, "shdr")
        t = rng.choice(tabs)
        n = max(1, t["size"] // 16)
        sym = t["offset"] + 16 * rng.randrange(n)
        off, fmt = rng.choice(SYM_FIELDS)
        mutate_field(data, sym + off, fmt, rng)
    elif kind in ("rel", "reltype"):
        tabs = elf.tables({9, 4})
        if not tabs:
            return mutate_elf(data, base, end, rng, "shdr")
        t = rng.choice(tabs)
        entsize = 12 if t["type"] == 4 else 8
        rel = t["offset"] + entsize * rng.randrange(max(1, t["size"] // entsize))
        info = get(data, rel + 4, "<I")
        if kind == "reltype":
            # Any type, the unusual ones on data and debug sections included.
            put(data, rel + 4, "<I", (info & ~0xff) | rng.randrange(256))
        elif rng.random() < 0.5:
            put(data, rel, "<I", value32(rng, get(data, rel, "<I")))
        else:
            put(data, rel + 4, "<I", (value32(rng, info >> 8) << 8 | (info & 0xff)) & 0xffffffff)
    elif kind == "version" or kind == "dynamic":
        types = {0x6ffffffd, 0x6ffffffe, 0x6fffffff} if kind == "version" else {6, 5, 0x6ffffff6}
        tabs = elf.tables(types)
        if not tabs:
            return mutate_elf(data, base, end, rng, "content")
        t = rng.choice(tabs)
        off = t["offset"] + 2 * rng.randrange(max(1, t["size"] // 2))
        if rng.random() < 0.5:
            mutate_field(data, off, "<H", rng)
        else:
            mutate_field(data, off & ~3, "<I", rng)
    elif kind == "content":
        tabs = [s for s in elf.sections if s["type"] != 8 and s["size"] > 0]
        if not tabs:
            return mutate_elf(data, base, end, rng, "bytes")
        t = rng.choice(tabs)
        for _ in range(rng.randint(1, 4)):
            off = t["offset"] + rng.randrange(t["size"])
            if off < end:
                data[off] = rng.randrange(256)
    elif kind == "bytes":
        for _ in range(rng.randint(1, 8)):
            off = base + rng.randrange(max(1, end - base))
            if off < len(data):
                data[off] ^= 1 << rng.randrange(8)
    elif kind == "truncate":
        cut = base + rng.randrange(max(1, end - base))
        del data[cut:end]
    return kind


def archive_members(data):
    """(header offset, name field, data offset, size) of each member."""
    members = []
    off = 8
    while off + 60 <= len(data):
        hdr = bytes(data[off:off + 60])
        try:
            size = int(hdr[48:58].decode().strip() or "0")
        except ValueError:
            break
        members.append((off, hdr[0:16], off + 60, size))
        off += 60 + size + (size & 1)
    return members


def mutate_archive(data, rng):
    members = archive_members(data)
    if not members:
        return mutate_elf(data, 0, len(data), rng, "bytes")
    kind = rng.choice(["armap", "armap", "names", "header", "header", "member", "member",
                       "member", "truncate"])
    index = [m for m in members if m[1].startswith(b"/ ")]
    names = [m for m in members if m[1].startswith(b"// ")]
    objects = [m for m in members if m not in index and m not in names]
    if kind == "armap" and index:
        off, _, start, size = index[0]
        count = get(data, start, ">I")
        r = rng.random()
        if r < 0.3:
            put(data, start, ">I", value32(rng, count))
        elif r < 0.7 and count:
            put(data, start + 4 + 4 * rng.randrange(count), ">I",
                value32(rng, get(data, start + 4, ">I")))
        else:
            p = start + rng.randrange(max(1, size))
            data[p] = rng.choice([0, 0x20, 0x41, 0xff])
    elif kind == "names" and names:
        off, _, start, size = names[0]
        p = start + rng.randrange(max(1, size))
        data[p] = rng.choice([0, ord("/"), ord("\n"), 0x41, 0xff])
    elif kind == "header":
        off, _, start, size = rng.choice(members)
        field = rng.choice([(0, 16), (16, 12), (28, 6), (34, 6), (40, 8), (48, 10), (58, 2)])
        if field == (48, 10):
            text = rng.choice(["0", "1", "9999999999", "-5", "4294967295", "12abc", "",
                               str(size + rng.choice([-60, -8, -1, 1, 2, 100, 100000]))])
        elif field == (0, 16):
            text = rng.choice(["/", "//", "/0", "/999999", "/-1", "#1/20", "#1/99999", "a.o/",
                               "/" + str(rng.randrange(200)), "x" * 16])
        else:
            text = "".join(rng.choice("0123456789 /`\n-x") for _ in range(field[1]))
        field_bytes = text.encode()[:field[1]].ljust(field[1], b" ")
        data[off + field[0]:off + field[0] + field[1]] = field_bytes
    elif kind == "member" and objects:
        off, _, start, size = rng.choice(objects)
        sub = mutate_elf(data, start, start + size, rng)
        return "member-" + sub
    elif kind == "truncate":
        del data[rng.randrange(8, len(data)):]
    else:
        return mutate_elf(data, 0, len(data), rng, "bytes")
    return "archive-" + kind


def mutate(path, out, rng):
    data = bytearray(open(path, "rb").read())
    kinds = []
    for _ in range(rng.choice([1, 1, 1, 2, 3])):
        if data[:8] == b"!<arch>\n":
            kinds.append(mutate_archive(data, rng))
        else:
            kinds.append(mutate_elf(data, 0, len(data), rng))
    with open(out, "wb") as f:
        f.write(data)
    return "+".join(kinds)


# Running and sorting.

SANITIZER = re.compile(r"ERROR: (AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer): (\S+)"
                       r"|runtime error: |AddressSanitizer:DEADLYSIGNAL|requested allocation size"
                       r"|allocation-size-too-big|out-of-memory|rss limit")
FRAME = re.compile(r"#\d+ 0x[0-9a-f]+ in (\S+) (\S*(?:linker|common|include)/[^\s:]+:\d+)")
RUNTIME_ERROR = re.compile(r"((?:linker|common|include)/[^\s:]+:\d+):\d+: runtime error: (.*)")
INTERNAL = re.compile(r"internal error in (\S+), at (\S+)")


def signature(outcome, err):
    m = INTERNAL.search(err)
    if outcome == "internal" and m:
        return "internal " + m.group(1) + " " + re.sub(r"^.*?(linker/)", r"\1", m.group(2))
    if outcome in ("crash", "memory"):
        m = RUNTIME_ERROR.search(err)
        if m:
            return "ubsan " + m.group(1) + " " + re.sub(r"\d+", "N", m.group(2))[:60]
        kind = re.search(r"ERROR: \w+Sanitizer: ([\w-]+)", err)
        frame = FRAME.search(err)
        return "%s %s %s" % (outcome, kind.group(1) if kind else "?",
                             frame.group(2) if frame else "?")
    return outcome


def classify(status, err, mutated_name, output_left):
    if INTERNAL.search(err):
        return "internal"
    if re.search(r"allocation-size-too-big|requested allocation size|rss limit|out of memory"
                 r"|out-of-memory", err):
        return "memory"
    if SANITIZER.search(err) or status < 0 or status > 2:
        return "crash"
    if status == 0:
        return "success"
    if output_left:
        return "leftover"
    if mutated_name in err:
        return "error"
    return "unnamed"


def link_once(job):
    (quarn, inputs, scen, idx, seed, work, timeout, mem_mb, asan) = job
    rng = random.Random(seed)
    name, args, targets = scen
    target = rng.choice(targets)
    d = os.path.join(work, "run", str(idx % 64))
    os.makedirs(d, exist_ok=True)
    mutated = os.path.join(d, "m-" + target)
    kind = mutate(inputs[target], mutated, rng)
    out = os.path.join(d, "out")
    if os.path.exists(out):
        os.unlink(out)
    cmd = [quarn]
    seeds = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                         "fuzz", "seeds")
    for a in args:
        if a == "{OUT}":
            cmd.append(out)
        elif a.startswith("@"):
            cmd.append(os.path.join(seeds, a[1:]))
        elif a == target:
            cmd.append(mutated)
        elif a in inputs:
            cmd.append(inputs[a])
        else:
            cmd.append(a)
    env = dict(os.environ)
    if asan:
        env["ASAN_OPTIONS"] = ("detect_leaks=0:hard_rss_limit_mb=%d:max_allocation_size_mb=%d"
                               ":allocator_may_return_null=0:handle_abort=1" % (mem_mb, mem_mb))
        env["UBSAN_OPTIONS"] = "print_stacktrace=1:halt_on_error=1"

    def limits():
        os.setsid()
        if not asan:
            resource.setrlimit(resource.RLIMIT_AS, (mem_mb << 20, mem_mb << 20))
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))

    start = time.time()
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env,
                         preexec_fn=limits)
    try:
        _, err = p.communicate(timeout=timeout)
        status = p.returncode
        hung = False
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, signal.SIGKILL)
        _, err = p.communicate()
        status = None
        hung = True
    elapsed = time.time() - start
    err = err.decode("utf-8", "replace")
    if hung:
        outcome = "hang"
    else:
        outcome = classify(status, err, os.path.basename(mutated), os.path.exists(out))
    data = None
    if outcome not in ("error", "success"):
        with open(mutated, "rb") as f:
            data = f.read()
    return {"idx": idx, "scenario": name, "data": data, "target": target, "kind": kind, "outcome": outcome,
            "status": status, "err": err, "cmd": cmd, "mutated": mutated, "elapsed": elapsed,
            "signature": signature(outcome, err)}


def replay(findings, quarn, asan, timeout, mem_mb, show):
    """Runs each kept sample's command with this quarn; 1 when any still fails."""
    still = 0
    for name in sorted(os.listdir(findings)):
        d = os.path.join(findings, name)
        report = open(os.path.join(d, "report.txt")).read()
        cmd = re.search(r"^command: (.*)$", report, re.M).group(1).split()
        sample = next(f for f in os.listdir(d) if f != "report.txt")
        cmd = [quarn] + [os.path.join(d, sample) if os.path.basename(c) == sample else c
                         for c in cmd[1:]]
        out = cmd[cmd.index("-o") + 1] = os.path.join(d, "out")
        if os.path.exists(out):
            os.unlink(out)
        env = dict(os.environ)
        if asan:
            env["ASAN_OPTIONS"] = "detect_leaks=0:hard_rss_limit_mb=%d:max_allocation_size_mb=%d" \
                % (mem_mb, mem_mb)
            env["UBSAN_OPTIONS"] = "print_stacktrace=1:halt_on_error=1"
        try:
            p = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env,
                               timeout=timeout,
                               preexec_fn=None if asan else lambda: resource.setrlimit(
                                   resource.RLIMIT_AS, (mem_mb << 20, mem_mb << 20)))
            err = p.stderr.decode("utf-8", "replace")
            outcome = classify(p.returncode, err, sample, os.path.exists(out))
        except subprocess.TimeoutExpired:
            outcome, err = "hang", ""
        if outcome not in ("error", "success"):
            still += 1
        first = next((l for l in err.splitlines() if l.strip()), "")
        print("%-9s %-28s %s" % (outcome, name, first[:150]))
        if show and outcome not in ("error", "success"):
            print("    " + " ".join(cmd) + "\n    " + err.strip().replace("\n", "\n    "))
        if os.path.exists(out):
            os.unlink(out)
    return 1 if still else 0


def main():
    src = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--quarn", default=os.path.join(src, "build-asan", "bin", "quarn"))
    ap.add_argument("--plain", action="store_true",
                    help="quarn is not instrumented: limit its memory with an address-space limit")
    ap.add_argument("--count", type=int, default=2000)
    ap.add_argument("--jobs", type=int, default=max(1, (os.cpu_count() or 2) // 2))
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--timeout", type=float, default=30)
    ap.add_argument("--mem-mb", type=int, default=2048)
    ap.add_argument("--work", default=os.path.join(src, "build-mutate"))
    ap.add_argument("--scenario", action="append", help="only these links")
    ap.add_argument("--verbose", action="store_true")
    ap.add_argument("--replay", metavar="FINDINGS",
                    help="run the kept samples of an earlier campaign again and print outcomes")
    ap.add_argument("--show", action="store_true", help="with --replay: the messages of faults")
    a = ap.parse_args()

    quarn = os.path.abspath(a.quarn)
    if a.replay:
        return replay(a.replay, quarn, not a.plain, a.timeout, a.mem_mb, a.show)
    findings = os.path.join(a.work, "findings")
    shutil.rmtree(findings, ignore_errors=True)
    os.makedirs(findings)
    inputs = build_inputs(src, quarn, a.work)
    scens = scenarios(inputs)
    if a.scenario:
        scens = [s for s in scens if s[0] in a.scenario]

    # Every link must succeed before its inputs are mutated.
    for name, args, _ in scens:
        out = os.path.join(a.work, "baseline.out")
        cmd = [quarn] + [out if x == "{OUT}" else
                         os.path.join(src, "fuzz", "seeds", x[1:]) if x.startswith("@") else
                         inputs.get(x, x) for x in args]
        r = subprocess.run(cmd, stderr=subprocess.PIPE, env=dict(os.environ,
                                                                 ASAN_OPTIONS="detect_leaks=0"))
        if r.returncode != 0:
            sys.exit("baseline link %s fails:\n%s" % (name, r.stderr.decode()))

    rng = random.Random(a.seed)
    jobs = [(quarn, inputs, rng.choice(scens), i, rng.randrange(1 << 60), a.work, a.timeout,
             a.mem_mb, not a.plain) for i in range(a.count)]
    totals = {}
    faults = {}
    slowest = 0.0
    with concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
        for r in pool.map(link_once, jobs):
            totals[r["outcome"]] = totals.get(r["outcome"], 0) + 1
            slowest = max(slowest, r["elapsed"])
            key = r["signature"] if r["outcome"] not in ("error", "success", "unnamed") else None
            if r["outcome"] == "unnamed":
                first = next((l for l in r["err"].splitlines() if "error" in l), "")
                key = "unnamed " + re.sub(r"[0-9]+|/\S+", "N", first)[:100]
            if key is None:
                continue
            if key not in faults:
                faults[key] = [r, 0]
                h = hashlib.sha1(key.encode()).hexdigest()[:10]
                keep = os.path.join(findings, r["outcome"] + "-" + h)
                os.makedirs(keep)
                with open(os.path.join(keep, os.path.basename(r["mutated"])), "wb") as f:
                    f.write(r["data"])
                with open(os.path.join(keep, "report.txt"), "w") as f:
                    f.write("signature: %s\nscenario: %s\nmutation: %s\nstatus: %s\n"
                            "command: %s\n\n%s" % (key, r["scenario"], r["kind"], r["status"],
                                                   " ".join(r["cmd"]), r["err"][-20000:]))
                if a.verbose:
                    print("new: %s (%s, %s)" % (key, r["scenario"], r["kind"]), flush=True)
            faults[key][1] += 1
    print("links: %d  slowest: %.1f s" % (a.count, slowest))
    for k in ["error", "unnamed", "success", "internal", "crash", "hang", "memory", "leftover"]:
        print("  %-9s %d" % (k, totals.get(k, 0)))
    print("distinct faults and unnamed errors: %d (samples in %s)" % (len(faults), findings))
    for key, (r, n) in sorted(faults.items(), key=lambda x: -x[1][1]):
        print("  %5d  %s" % (n, key))
    bad = sum(totals.get(k, 0) for k in ["internal", "crash", "hang", "memory", "leftover"])
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
