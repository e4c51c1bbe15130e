#!/usr/bin/env python3
"""kelvane-dft's input as a user meets it: pipes, devices and huge files,
refusals that the first bytes decide, and memory figures that are the
check's own. Each run's processor time is the kernel's account of that
child (wait4); its peak memory is GNU time's account of the program alone
(the kernel's own figure for a child forked from this script counts this
script's pages before the exec).

Usage: input_check.py KELVANE_DFT
"""
import os
import re
import struct
import subprocess
import sys
import tempfile
import zlib

dft = os.path.abspath(sys.argv[1])
work = tempfile.mkdtemp(prefix="kelvane-input-")
failures = 0


def check(ok, what):
    global failures
    print(("ok   " if ok else "FAIL ") + what)
    failures += not ok


def run(args, stdin=None, env=None, shell=False, limits=()):
    """(status, stdout, stderr, peak MB, cpu seconds) of one run in `work`,
    under prlimit's `limits` if any ("--as=8000000000")."""
    full_env = dict(os.environ, **(env or {}))
    with open(os.path.join(work, "out.txt"), "w+b") as out, open(os.path.join(work, "err.txt"), "w+b") as err:
        peak = os.path.join(work, "peak.txt")
        cmd = args if shell else ["/usr/bin/time", "-f", "%M", "-o", peak,
                                  *(["prlimit", *limits] if limits else []), dft, *args]
        p = subprocess.Popen(cmd, cwd=work, stdin=stdin, stdout=out, stderr=err, env=full_env, shell=shell)
        _, raw, usage = os.wait4(p.pid, 0)
        p.returncode = os.waitstatus_to_exitcode(raw)
        out.seek(0), err.seek(0)
        kb = usage.ru_maxrss
        if not shell:
            with open(peak) as f:
                kb = int(f.read().split()[-1])  # after "Command exited with non-zero status N", if any
        return (p.returncode, out.read().decode(), err.read().decode(), kb / 1024, usage.ru_utime + usage.ru_stime)


def path(name):
    return os.path.join(work, name)


def save(name, data):
    with open(path(name), "wb") as f:
        f.write(data)
    return name


def read(name):
    with open(path(name), "rb") as f:
        return f.read()


def bmp24(w, h, seed=1, pixels=None):
    row = (3 * w + 3) // 4 * 4
    if pixels is None:
        pixels = bytearray()
        for y in range(h):
            line = bytes((x * 7 + y * 13 + seed * c) % 256 for x in range(w) for c in (1, 2, 3))
            pixels += line + b"\0" * (row - 3 * w)
    head = b"BM" + struct.pack("<IHHI", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return head + info + bytes(pixels)


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png_chunks(w, h, depth, colour, idat):
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, depth, colour, 0, 0, 0)) +
            png_chunk(b"IDAT", idat) + png_chunk(b"IEND", b""))


def png_rgb(w, h, rows=None):
    raw = rows if rows is not None else b"".join(b"\0" + bytes((x * 5 + y) % 256 for x in range(3 * w)) for y in range(h))
    return png_chunks(w, h, 8, 2, zlib.compress(raw))


def jpeg_head_of(jpeg, w, h):
    """The JPEG with its frame header declaring w x h."""
    d, i = bytearray(jpeg), 2
    while d[i + 1] not in (0xC0, 0xC1, 0xC2):
        i += 2 + struct.unpack(">H", d[i + 2:i + 4])[0]
    d[i + 5:i + 9] = struct.pack(">HH", h, w)
    return bytes(d)


def rle8_bmp(w, h, data):
    table = b"".join(bytes([i, 255 - i, i // 2, 0]) for i in range(256))
    offset = 54 + len(table)
    head = b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 8, 1, len(data), 0, 0, 256, 0)
    return head + info + table + data


def figures(message):
    m = re.search(r"needs ([0-9.]+) GB, (?:this machine has|this process may use) ([0-9.]+) GB", message)
    return (float(m.group(1)), float(m.group(2))) if m else (None, None)


# -- A pipe is read once, as a file is: the same output bytes.
save("square.bmp", bmp24(6, 6))
save("wide.bmp", bmp24(9, 5, 2))
save("p.png", png_rgb(7, 4))
subprocess.run(["convert", path("p.png"), "-quality 90".split()[0], "90", path("p.jpg")], check=True)
for name in ["square.bmp", "wide.bmp", "p.png", "p.jpg"]:
    st, _, err, _, _ = run([name, "-o", "file.bmp"])
    check(st == 0, "%s from its file: status %d %s" % (name, st, err.strip()))
    for how, cmd in [("< %s", "'%s' /dev/stdin -o piped.bmp < %s"), ("cat | ", "cat %s | '%s' /dev/stdin -o piped.bmp")]:
        line = cmd % ((dft, name) if how.startswith("<") else (name, dft))
        if os.path.exists(path("piped.bmp")):
            os.remove(path("piped.bmp"))
        st, _, err, _, _ = run(line, shell=True)
        same = st == 0 and os.path.exists(path("piped.bmp")) and read("piped.bmp") == read("file.bmp")
        check(same, "%s through a pipe (%s): status %d, the file's own output %s" %
              (name, how.strip(), st, "" if same else "NOT given: " + err.strip()))

# -- A 24-bit BMP that is not square, or of odd side, through the decoder
# with --fit, as its PNG twin.
subprocess.run(["convert", path("wide.bmp"), path("wide.png")], check=True)
for fit in ["pad", "crop"]:
    a = run(["wide.bmp", "--fit", fit, "-o", "a.bmp"])
    b = run(["wide.png", "--fit", fit, "-o", "b.bmp"])
    check(a[0] == 0 and b[0] == 0 and read("a.bmp") == read("b.bmp") and "9 x 5 BMP" in a[2],
          "a 9 x 5 24-bit BMP with --fit %s: as its PNG twin (%s)" % (fit, a[2].strip()))

# -- Refusals that the first bytes decide: at once, with little memory,
# whatever follows (devices without end, 3 GB files behind a signature).
jpeg_head = read("p.jpg")[:3]
huge = [("/dev/zero", None), ("/dev/urandom", None),
        ("png-then-zeros", b"\x89PNG\r\n\x1a\n"),
        ("png-header-then-zeros", png_rgb(100, 100)[:33]),
        ("jpeg-then-zeros", jpeg_head),
        ("bmp-then-zeros", b"BM")]
for name, head in huge:
    target = name
    if head is not None:
        save(name, head)
        os.truncate(path(name), 3 << 30)  # sparse: no disk space taken
    st, _, err, mb, cpu = run([target, "-o", "never.bmp"])
    check(st == 65 and mb < 100 and cpu < 1.0 and err.count("\n") == 1,
          "%s: status %d, %.0f MB at the peak, %.2f s of processor time: %s" % (name, st, mb, cpu, err.strip()))
    if head is not None:
        os.remove(path(name))

# -- A 32-bit BMP just over 2^31 - 1 bytes (sparse), more than the BMP
# decoder's lengths hold: refused from its header, not after reading it.
w, h = 23171, 23170
save("big32.bmp", b"BM" + struct.pack("<IHHI", 0, 0, 0, 54) +
     struct.pack("<IiiHHIIiiII", 40, w, h, 1, 32, 0, 4 * w * h, 0, 0, 0, 0))
os.truncate(path("big32.bmp"), 54 + 4 * w * h)
st, _, err, mb, cpu = run(["big32.bmp", "-o", "never.bmp"])
check(st == 65 and "of 23171 x 23170 pixels at 32 bits is over 2 GB, which is not supported" in err and mb < 100 and
      cpu < 1.0, "a 32-bit BMP of %d bytes: status %d, %.0f MB at the peak, %.2f s of processor time: %s" %
      (os.path.getsize(path("big32.bmp")), st, mb, cpu, err.strip()))
os.remove(path("big32.bmp"))

# -- A 70-byte BMP whose header puts its pixels 64 MB in: the header is read
# as far as the file goes, not sized by the offset it claims.
save("far.bmp", b"BM" + struct.pack("<IHHI", 0, 0, 0, (64 << 20) - 1) +
     struct.pack("<IiiHHIIiiII", 40, 4, 4, 1, 8, 0, 0, 0, 0, 0, 0) + b"\0" * 16)
st, _, err, mb, cpu = run(["far.bmp", "-o", "never.bmp"])
check(st == 65 and "cut short" in err and mb < 30 and cpu < 1.0,
      "a 70-byte BMP with its pixels at 64 MB: status %d, %.0f MB at the peak: %s" % (st, mb, err.strip()))

# -- A JPEG without its quantisation tables (DQT segments taken out) is
# refused, not decoded from memory that no table filled.
jpeg = read("p.jpg")
stripped, i = bytearray(jpeg[:2]), 2
while i + 4 <= len(jpeg) and jpeg[i] == 0xFF and jpeg[i + 1] != 0xDA:
    length = struct.unpack(">H", jpeg[i + 2:i + 4])[0]
    if jpeg[i + 1] != 0xDB:
        stripped += jpeg[i:i + 2 + length]
    i += 2 + length
stripped += jpeg[i:]
save("noquant.jpg", bytes(stripped))
st, _, err, _, _ = run(["noquant.jpg", "-o", "never.bmp"])
check(st == 65 and "quantisation table" in err, "a JPEG without quantisation tables: status %d: %s" % (st, err.strip()))

# -- RLE BMPs declaring 30000 x 30000: a few bytes are refused for what they
# are; enough bytes get the memory figure of the real need.
save("rle-small.bmp", rle8_bmp(30000, 30000, b"\x00\x01"))
st, _, err, _, _ = run(["rle-small.bmp", "-o", "never.bmp"])
check(st == 65 and "RLE data cannot code 30000 x 30000 pixels" in err, "a tiny RLE BMP of 30000 x 30000: %s" % err.strip())
save("rle-large.bmp", rle8_bmp(30000, 30000, (b"\xff\x07" * 117 + b"\x00\x00") * 4000 + b"\x00\x01"))
st, _, err, mb, _ = run(["rle-large.bmp", "-o", "never.bmp"], env={"KELVANE_MACHINE_MEMORY": "4000000000"})
need, have = figures(err)
check(st == 71 and err.startswith("kelvane-dft: rle-large.bmp: Not enough memory: a 30000 x 30000 picture needs ")
      # at least the decoded picture (4 bytes a pixel) and its square (3) besides the transform
      and need is not None and need > 30000 * 30000 * 7 / 1e9 and mb < 100,
      "an RLE BMP of 30000 x 30000 in %d KB: %s" % (len(read("rle-large.bmp")) // 1024, err.strip()))

# -- Every memory figure is the check's own: with the views and the
# library's outputs, the need stated is the whole run's. On a machine between
# the need of a run with fewer outputs and the whole run's, the refusal
# states more than the machine has, and no output is made.
side = 3072
row = bytes((x * 7) % 251 for x in range(3 * side))
with open(path("s3072.bmp"), "wb") as f:
    f.write(bmp24(side, side, pixels=row * side))
subprocess.run(["convert", path("s3072.bmp"), path("s3072.png")], check=True)
more_outputs = [
    ("its view", ["-o", "x.bmp"], ["--view", "standard", "--grey", "-o", "v.png"]),
    (".npy beside dft.bmp", ["-o", "x.bmp"], ["-o", "x.bmp", "-o", "x.npy"]),
    (".tif and the profile beside .npy", ["-o", "x.npy"], ["-o", "x.npy", "-o", "x.tif", "-o", "x.csv"]),
    ("the profile beside a window's view", ["--window", "hann", "--view", "standard", "-o", "v.png"],
     ["--window", "hann", "--view", "standard", "-o", "v.png", "-o", "x.csv"]),
]
for name in ["s3072.bmp", "s3072.png"]:
    tiny = {"KELVANE_MACHINE_MEMORY": "1000"}
    for what, fewer, more in more_outputs:
        less, _ = figures(run([name, *fewer], env=tiny)[2])
        whole, _ = figures(run([name, *more], env=tiny)[2])
        if less is None or whole is None:
            check(False, "%s with %s: no memory figure" % (name, what))
            continue
        machine = (less + whole) / 2
        st, _, err, _, _ = run([name, *more], env={"KELVANE_MACHINE_MEMORY": str(int(machine * 1e9))})
        need, have = figures(err)
        made = [f for f in ["x.bmp", "v.png", "x.npy", "x.tif", "x.csv", "x.svg"]
                if os.path.exists(path(f))]
        check(whole > less and st == 71 and need is not None and need > have and not made,
              "%s with %s on a machine of %.2f GB (without, %s GB): %s%s" %
              (name, what, machine, less, err.strip(), " made " + ", ".join(made) if made else ""))

# -- Widths that would size a decoder's row buffers at gigabytes: refused
# by the check before any row is sized (libpng's included).
save("wide.png", png_chunks(200000000, 2, 16, 6, zlib.compress(b"\0" * 9)))  # 68 bytes
save("one-bit.png", png_chunks(2147483646, 1, 1, 0, zlib.compress(b"")))
for name in ["wide.png", "one-bit.png"]:
    st, _, err, mb, cpu = run([name, "-o", "never.bmp"])
    check(st == 71 and "Not enough memory: a " in err and mb < 50 and cpu < 1.0,
          "%s (%d bytes): status %d, %.0f MB at the peak, %.2f s: %s" % (name, len(read(name)), st, mb, cpu, err.strip()))

# -- Limits set on the process, not the machine's memory, decide: under
# prlimit's address-space or data-size limit, a picture that needs more is
# refused at once, before any pixel, with the limit it met named. (A
# sanitizer's shadow memory does not start under such a limit: skipped.)
limit = 8000000000
physical = os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES")
c = zlib.compressobj(9)
zeros = b"".join(c.compress(b"\0" * 23001) for _ in range(23000)) + c.flush()  # filter byte and row, each
save("zeros.png", png_chunks(23000, 23000, 8, 0, zeros))  # about 514 KB
save("big.jpg", jpeg_head_of(read("p.jpg"), 24000, 24000))
os.truncate(path("big.jpg"), 200 << 20)  # sparse: enough bytes for its blocks
save("sparse.bmp", bmp24(26000, 26000, pixels=b""))
os.truncate(path("sparse.bmp"), 54 + 78000 * 26000)
for option, words in [("--as", "its address-space limit"), ("--data", "its data-size limit")]:
    probe = run(["--version"], limits=["%s=%d" % (option, limit)])
    if probe[0] != 0:
        print("skip prlimit %s: this build does not start under it (%s)" % (option, probe[2].strip()[:80]))
        continue
    # The engine's output, and the library's (which decodes a 26000 x 26000
    # 24-bit BMP through the codecs, which take no BMP past 2 GB).
    for name, outputs in [("zeros.png", ["-o", "never.bmp"]), ("big.jpg", ["-o", "never.bmp"]),
                          ("sparse.bmp", ["-o", "never.bmp"]), ("zeros.png", ["-o", "never.npy"]),
                          ("big.jpg", ["--view", "phase", "-o", "never.png"]),
                          ("zeros.png", ["--bandpass", "2:50", "-o", "never.png"]),
                          ("big.jpg", ["-o", "never.bmp", "-o", "never.tif"])]:
        st, _, err, mb, cpu = run([name, *outputs], limits=["%s=%d" % (option, limit)])
        bound = ("this process may use 8.0 GB (%s)" % words) if physical > limit else "this machine has"
        check(st == 71 and "Not enough memory: a " in err and bound in err and mb < 50 and cpu < 1.0,
              "%s %s under prlimit %s=%d: status %d, %.0f MB at the peak, %.2f s: %s" %
              (name, " ".join(outputs), option, limit, st, mb, cpu, err.strip()))
for name in ["zeros.png", "big.jpg", "sparse.bmp"]:
    os.remove(path(name))

# -- A padded square that does not fit: how much --fit crop would need.
save("long.png", png_rgb(40000, 8000, rows=b""))
st, _, err, _, _ = run(["long.png", "-o", "never.bmp"], env={"KELVANE_MACHINE_MEMORY": "20000000000"})
m = re.search(r"--fit crop \(8000 x 8000\) would need ([0-9.]+) GB", err)
need, _ = figures(err)
check(st == 71 and m is not None and float(m.group(1)) < need, "a long panorama, padded: %s" % err.strip())

# -- The usual view of 8-bit pictures comes from the engine's own spectra:
# no planes of doubles (24 bytes a pixel) held beside the transform, and a
# 24-bit BMP read by the engine's reader. The view's own |X| of three
# planes is 24 N^2.
n = 1024
subprocess.run(["convert", "-size", "%dx%d" % (n, n), "-seed", "5", "plasma:fractal", path("view.jpg")], check=True)
subprocess.run(["convert", path("view.jpg"), "-type", "TrueColor", "BMP3:" + path("view.bmp")], check=True)
for name in ["view.jpg", "view.bmp"]:
    spec = run([name, "-o", "spec.bmp"])
    view = run([name, "--view", "standard", "-o", "view.png"])
    more = (view[3] - spec[3]) * 1e6 / (n * n)
    check(spec[0] == 0 and view[0] == 0 and more < 32,
          "%s: the usual view holds %.1f N^2 more than the spectrum alone (its |X|: 24)" % (name, more))

check(not any(os.path.exists(path("never." + k)) for k in ["bmp", "npy", "png", "tif"]),
      "no refused run wrote its output")
if failures:
    print("input_check: %d failure(s); files in %s" % (failures, work))
    sys.exit(1)
subprocess.run(["rm", "-rf", work])
print("input_check: every case holds")
