"""What the process-level tests of kelvane-dft share: a scratch folder, runs
of the program, pictures, and a tally of failed checks."""
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

DFT = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else None
failures = []


def check(good, what):
    if not good:
        failures.append(what)
        print("FAIL:", what, flush=True)
    return good


def done():
    if failures:
        print(f"{len(failures)} checks failed", flush=True)
        sys.exit(1)
    print("all passed", flush=True)


def write_bmp(path, w, h, seed=1):
    """A w x h 24-bit BMP of random pixels."""
    rng = random.Random(seed)
    row = (3 * w + 3) // 4 * 4
    data = bytearray()
    for _ in range(h):
        line = bytes(rng.getrandbits(8) for _ in range(3 * w))
        data += line + b"\0" * (row - 3 * w)
    header = b"BM" + struct.pack("<IHHI", 54 + len(data), 0, 0, 54)
    header += struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, 0, 0, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(header + data)


def idat_stream(data):
    """The zlib stream of a PNG: its IDAT chunks' data, joined."""
    at, stream = 8, b""
    while at < len(data):
        n, = struct.unpack_from(">I", data, at)
        if data[at + 4:at + 8] == b"IDAT":
            stream += data[at + 8:at + 8 + n]
        at += 12 + n
    return stream


class Scratch:
    """A fresh folder, removed at the end."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="kelvane-cli-")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        subprocess.run(["umount", "-q", "-R", self.dir], stderr=subprocess.DEVNULL)
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, *names):
        return os.path.join(self.dir, *names)

    def run(self, args, stdin=None, stdout=subprocess.PIPE, timeout=120, cwd=None, input=None):
        return subprocess.run([DFT] + args, cwd=cwd or self.dir, stdin=stdin, stdout=stdout, stderr=subprocess.PIPE,
                              timeout=timeout, input=input)

    def start(self, args, **kw):
        return subprocess.Popen([DFT] + args, cwd=self.dir, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, **kw)

    def read(self, *names):
        with open(self.path(*names), "rb") as f:
            return f.read()

    def put(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)

    def temporaries(self, folder=""):
        return sorted(n for n in os.listdir(self.path(folder)) if n.endswith(".tmp"))


def mount_tmpfs(folder, options):
    """A small tmpfs at folder (root only); False where mounting is not allowed."""
    os.makedirs(folder, exist_ok=True)
    return subprocess.run(["mount", "-t", "tmpfs", "-o", options, "none", folder], stderr=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL).returncode == 0
