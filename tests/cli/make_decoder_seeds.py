#!/usr/bin/python3
"""Crafted seeds for the decoder's fuzzing: the shapes that writers rarely
make but that the decoders branch on (RLE escapes, short colour tables, bit
fields, top-down rows, EXIF in both containers, CMYK, every PNG colour type
interlaced, 16-bit samples, truncations), each a few hundred bytes, the same
bytes on every run. Usage: make_decoder_seeds.py DIR"""
import io
import os
import struct
import subprocess
import sys
import zlib

from PIL import Image

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
made = {}


def save(name, data):
    made[name] = data
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


def cuts(name, *points):
    """The file cut short: at fixed bytes (ints) or shares of its length."""
    data = made[name]
    base, ext = os.path.splitext(name)
    for p in points:
        at = p if isinstance(p, int) else int(len(data) * p)
        save(f"{base}-cut-{at}{ext}", data[:at])


def colour(x, y):
    return ((x * 37 + y * 11) % 256, (x * 13 + y * 71) % 256, (x * y * 5 + 40) % 256)


# ---- BMP ----------------------------------------------------------------

def le16(v):
    return struct.pack("<H", v & 0xFFFF)


def le32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


def dib(size, w, h, bits, compression=0, used=0, masks=(0, 0, 0, 0)):
    if size == 12:
        return le32(12) + le16(w) + le16(h) + le16(1) + le16(bits)
    d = le32(size) + le32(w) + le32(h) + le16(1) + le16(bits) + le32(compression)
    d += le32(0) + le32(2835) + le32(2835) + le32(used) + le32(0)
    if size >= 52:
        d += b"".join(le32(m) for m in masks[: 3 if size == 52 else 4])
    if size >= 108:
        d += b"BGRs" + bytes(36) + bytes(12)  # colour space, end points, gamma
    if size >= 124:
        d += le32(4) + le32(0) + le32(0) + le32(0)  # intent, profile, reserved
    assert len(d) == size
    return d


def table(n, core=False):
    entries = [colour(i * 5, i) for i in range(n)]
    return b"".join(bytes((b, g, r)) + (b"" if core else b"\0") for r, g, b in entries)


def bmp(header, data, extra=b"", offset=None):
    off = 14 + len(header) + len(extra) if offset is None else offset
    return b"BM" + le32(14 + len(header) + len(extra) + len(data)) + le32(0) + le32(off) + header + extra + data


def rows(w, h, bits, value):
    """Rows as stored, bottom row first, each padded to four bytes."""
    stride = (w * bits + 31) // 32 * 4
    out_rows = []
    for y in range(h):
        if bits < 8:
            acc, n = 0, 0
            row = bytearray()
            for x in range(w):
                acc = acc << bits | (value(x, y) & ((1 << bits) - 1))
                n += bits
                if n == 8:
                    row.append(acc)
                    acc, n = 0, 0
            if n:
                row.append(acc << (8 - n))
        else:
            row = b"".join(struct.pack("<I", value(x, y))[: bits // 8] for x in range(w))
        out_rows.append(bytes(row) + bytes(stride - len(row)))
    return b"".join(out_rows)


def indexed(w, h, bits, colours, size=40, used=0, top_down=False, core=False):
    data = rows(w, h, bits, lambda x, y: x + 2 * y)
    return bmp(dib(12 if core else size, w, -h if top_down else h, bits, 0, used), data, table(colours, core))


save("bmp-1bit-9x3.bmp", indexed(9, 3, 1, 2))
save("bmp-1bit-one-colour.bmp", indexed(9, 3, 1, 1))
save("bmp-2bit.bmp", indexed(5, 3, 2, 4))
save("bmp-4bit-16colours.bmp", indexed(5, 3, 4, 16))
save("bmp-4bit-3colours.bmp", indexed(5, 3, 4, 3))  # indices past the table
save("bmp-8bit-256colours.bmp", indexed(5, 3, 8, 256))
save("bmp-8bit-7colours-used-5.bmp", indexed(5, 3, 8, 7, used=5))
save("bmp-8bit-top-down.bmp", indexed(5, 3, 8, 16, top_down=True))
save("bmp-8bit-core-header.bmp", indexed(5, 3, 8, 12, core=True))
save("bmp-1bit-core-header.bmp", indexed(9, 2, 1, 2, core=True))
save("bmp-8bit-v5-header.bmp", indexed(5, 3, 8, 9, size=124))
save("bmp-8bit-no-table.bmp", indexed(5, 3, 8, 0))
cuts("bmp-8bit-256colours.bmp", 30, 60, 0.9)


def direct(w, h, bits, compression=0, size=40, masks=None, top_down=False, value=None):
    value = value or (lambda x, y: int.from_bytes(bytes(colour(x, y)) + b"\x80", "little"))
    head = dib(size, w, -h if top_down else h, bits, compression, masks=masks or (0, 0, 0, 0))
    extra = b"".join(le32(m) for m in masks[:3]) if masks and size == 40 else b""
    return bmp(head, rows(w, h, bits, value), extra)


save("bmp-16bit-555.bmp", direct(5, 3, 16))
save("bmp-16bit-565-fields.bmp", direct(5, 3, 16, 3, masks=(0xF800, 0x07E0, 0x001F, 0)))
save("bmp-16bit-4444-v3.bmp", direct(5, 3, 16, 3, size=56, masks=(0x0F00, 0x00F0, 0x000F, 0xF000)))
save("bmp-16bit-alpha-fields.bmp", direct(5, 3, 16, 6, size=56, masks=(0x7C00, 0x03E0, 0x001F, 0x8000)))
save("bmp-24bit-5x3.bmp", direct(5, 3, 24))
save("bmp-24bit-top-down.bmp", direct(5, 3, 24, top_down=True))
save("bmp-24bit-core-header.bmp", bmp(dib(12, 5, 3, 24), rows(5, 3, 24, lambda x, y: x * 999 + y)))
save("bmp-32bit-plain.bmp", direct(5, 3, 32))
save("bmp-32bit-no-alpha.bmp", direct(5, 3, 32, value=lambda x, y: x * 0x10203 + y * 0x40506))
save("bmp-32bit-fields.bmp", direct(5, 3, 32, 3, masks=(0xFF0000, 0xFF00, 0xFF, 0)))
save("bmp-32bit-fields-rgba.bmp", direct(5, 3, 32, 3, size=108, masks=(0xFF, 0xFF00, 0xFF0000, 0xFF000000)))
save("bmp-32bit-fields-top-down.bmp", direct(5, 3, 32, 3, size=124, top_down=True,
                                             masks=(0xFF000000, 0xFF0000, 0xFF00, 0xFF)))
save("bmp-32bit-fields-52.bmp", direct(5, 3, 32, 3, size=52, masks=(0x3FF00000, 0xFFC00, 0x3FF)))
save("bmp-32bit-bad-masks.bmp", direct(5, 3, 32, 3, masks=(0xFF00FF, 0xFF00, 0xFF, 0)))
save("bmp-16bit-zero-masks.bmp", direct(5, 3, 16, 3, masks=(0, 0, 0, 0)))
cuts("bmp-32bit-fields.bmp", 40, 70, 0.8)
cuts("bmp-16bit-565-fields.bmp", 0.7)
# Headers that are refused: each its own message.
for name, head in [("os2-v2-header", le32(64) + bytes(60)), ("unknown-header", le32(20) + bytes(16)),
                   ("jpeg-inside", dib(40, 5, 3, 24, 4)), ("png-inside", dib(40, 5, 3, 24, 5)),
                   ("cmyk", dib(40, 5, 3, 32, 11)), ("compression-9", dib(40, 5, 3, 24, 9)),
                   ("zero-width", dib(40, 0, 3, 8)), ("lowest-height", dib(40, 5, -(1 << 31), 8)),
                   ("15-bits", dib(40, 5, 3, 15)), ("rle8-of-4-bits", dib(40, 5, 3, 4, 1))]:
    save(f"bmp-{name}.bmp", bmp(head, bytes(64)))
save("bmp-offset-too-far.bmp", bmp(dib(40, 5, 3, 24), bytes(64), offset=1 << 27))
save("bmp-offset-inside-header.bmp", bmp(dib(40, 5, 3, 24), bytes(64), offset=20))


def rle(w, h, code, four=False, colours=16, used=0, top_down=False):
    head = dib(40, w, -h if top_down else h, 4 if four else 8, 2 if four else 1, used)
    return bmp(head, bytes(code), table(colours))


EOL, EOP = [0, 0], [0, 1]
# RLE8, 7 x 5, bottom-up: runs, absolute runs (odd, so padded, and even),
# a move (delta), a run past the row's end, an index past the table, the end.
rle8 = ([3, 1] + [0, 3, 2, 3, 4, 0] + [1, 5] + EOL +
        [0, 2, 2, 1] + [2, 6] + EOL +
        [0, 4, 7, 8, 9, 10] + [10, 11] + EOL +
        [2, 200] + [0, 5, 1, 2, 3, 4, 5, 0] + EOP)
save("bmp-rle8.bmp", rle(7, 5, rle8, colours=12))
save("bmp-rle8-used-3.bmp", rle(7, 5, rle8, colours=12, used=3))
save("bmp-rle8-no-end-mark.bmp", rle(7, 3, [7, 1] + EOL + [7, 2] + EOL + [7, 3] + EOL))
save("bmp-rle8-move-past-the-end.bmp", rle(7, 5, [2, 1, 0, 2, 250, 250, 3, 3] + EOP))
save("bmp-rle8-top-down.bmp", rle(7, 5, rle8, top_down=True))
save("bmp-rle8-full-table.bmp", rle(7, 5, rle8, colours=256))
# RLE4: runs alternate two indices; absolute runs of odd pixel counts.
rle4 = ([5, 0x12] + [0, 3, 0x34, 0x50] + EOL +
        [0, 5, 0x67, 0x89, 0xA0, 0] + [2, 0xBC] + EOL +
        [0, 2, 1, 1] + [0, 4, 0xDE, 0xF1] + EOL +
        [9, 0xFF] + [0, 2, 0x23, 0] + EOP)
save("bmp-rle4.bmp", rle(7, 5, rle4, four=True, colours=5))
save("bmp-rle4-16colours.bmp", rle(7, 5, rle4, four=True, colours=16))
save("bmp-rle4-of-8-bits.bmp", bmp(dib(40, 7, 5, 8, 2), bytes(rle4), table(16)))
cuts("bmp-rle8.bmp", 0.6, 0.8, 0.95)
cuts("bmp-rle4.bmp", 0.85)
# Few bytes for many pixels: refused before decoding.
save("bmp-rle8-too-little-data.bmp", rle(4000, 4000, EOP))


# ---- PNG ----------------------------------------------------------------

def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}


def png(w, h, depth, kind, interlace=0, before=(), palette=16, trns=None, idats=1, indices=None):
    def sample(x, y, c):
        if kind == 3:
            return (x + 3 * y) % (indices or palette)
        return (x * 29 + y * 53 + c * 97) * 2654435761 % (1 << depth) if depth < 16 else \
            (x * 7919 + y * 104729 + c * 15485863) % 65536

    raw = bytearray()
    for x0, y0, dx, dy in ADAM7 if interlace else [(0, 0, 1, 1)]:
        xs, ys = range(x0, w, dx), range(y0, h, dy)
        if not xs or not ys:
            continue
        for y in ys:
            raw.append(y % 5)  # every filter type; any bytes are valid under each
            acc, n = 0, 0
            for x in xs:
                for c in range(CHANNELS[kind]):
                    v = sample(x, y, c)
                    if depth == 16:
                        raw += struct.pack(">H", v)
                    elif depth == 8:
                        raw.append(v)
                    else:
                        acc, n = acc << depth | v, n + depth
                        if n == 8:
                            raw.append(acc)
                            acc, n = 0, 0
            if n:
                raw.append(acc << (8 - n))
    body = chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, depth, kind, 0, 0, interlace))
    if kind == 3:
        body += chunk(b"PLTE", b"".join(bytes(colour(i, 2 * i)) for i in range(palette)))
    if trns is not None:
        body += chunk(b"tRNS", trns)
    for c in before:
        body += c
    z = zlib.compress(bytes(raw), 9)
    step = (len(z) + idats - 1) // idats
    for i in range(0, len(z), step):
        body += chunk(b"IDAT", z[i:i + step])
    return b"\x89PNG\r\n\x1a\n" + body + chunk(b"IEND", b"")


for kind, depths in [(0, [1, 2, 4, 8, 16]), (2, [8, 16]), (3, [1, 2, 4, 8]), (4, [8, 16]), (6, [8, 16])]:
    for depth in depths:
        save(f"png-type{kind}-{depth}bit.png", png(5, 3, depth, kind, palette=min(16, 1 << depth)))
        save(f"png-type{kind}-{depth}bit-interlaced.png", png(7, 5, depth, kind, 1, palette=min(16, 1 << depth)))
save("png-interlaced-1x1.png", png(1, 1, 8, 2, 1))
save("png-interlaced-2x9.png", png(2, 9, 4, 3, 1))
save("png-palette-trns.png", png(5, 3, 8, 3, trns=bytes([0, 128, 255, 7])))
save("png-palette-trns-interlaced.png", png(7, 5, 4, 3, 1, trns=bytes([0, 64])))
save("png-palette-short.png", png(5, 3, 8, 3, palette=3, indices=256))  # indices past the palette
save("png-grey-trns.png", png(5, 3, 8, 0, trns=struct.pack(">H", 29)))
save("png-grey16-trns.png", png(5, 3, 16, 0, trns=struct.pack(">H", 1000)))
save("png-rgb-trns.png", png(5, 3, 8, 2, trns=struct.pack(">HHH", 0, 53, 106)))
save("png-rgb16-trns-interlaced.png", png(7, 5, 16, 2, 1, trns=struct.pack(">HHH", 0, 1, 2)))
save("png-many-idats.png", png(7, 5, 8, 6, idats=6))
good = png(5, 3, 8, 2)
save("png-bad-depth.png", good[:8] + chunk(b"IHDR", struct.pack(">IIBBBBB", 5, 3, 3, 2, 0, 0, 0)) + good[33:])
cuts("png-type2-16bit.png", 20, 33, 0.6, 0.9)
cuts("png-type0-16bit-interlaced.png", 0.5)
cuts("png-type3-4bit-interlaced.png", 0.7)
cuts("png-type6-8bit-interlaced.png", 0.4, 0.8)


# ---- EXIF ---------------------------------------------------------------

def tiff(orientation, big=True, kind=3, count=1, before=(), ifd=8):
    e = ">" if big else "<"
    entries = [(0x010F, 2, 4, 0x41424300)] + list(before) + [(0x0112, kind, count, orientation)]
    t = (b"MM\0*" if big else b"II*\0") + struct.pack(e + "I", ifd) + bytes(max(0, ifd - 8))
    t += struct.pack(e + "H", len(entries))
    for tag, k, n, v in entries:
        value = struct.pack(e + "HH", v, 0) if k == 3 else struct.pack(e + "I", v)
        t += struct.pack(e + "HHI", tag, k, n) + value
    return t + struct.pack(e + "I", 0)


EXIF_VARIANTS = [(f"orientation-{o}", tiff(o)) for o in range(1, 9)] + [
    ("orientation-6-little-endian", tiff(6, big=False)),
    ("orientation-8-long", tiff(8, kind=4)),
    ("orientation-5-long-little-endian", tiff(5, big=False, kind=4)),
    ("orientation-two-values", tiff(6, count=2)),
    ("orientation-rational", tiff(6, kind=5)),
    ("orientation-9", tiff(9)),
    ("orientation-0", tiff(0)),
    ("ifd-past-the-end", tiff(6, ifd=4000)[:40]),
    ("entries-past-the-end", tiff(6)[:20]),
    ("no-orientation", tiff(6)[:22] + struct.pack(">H", 0x0110) + tiff(6)[24:]),
    ("not-tiff", b"XX\0*" + tiff(6)[4:]),
]


# ---- JPEG ---------------------------------------------------------------

def picture(w=16, h=12):
    p = Image.new("RGB", (w, h))
    p.putdata([colour(x, y) for y in range(h) for x in range(w)])
    return p


def jpeg(image, **options):
    b = io.BytesIO()
    image.save(b, "JPEG", quality=options.pop("quality", 75), **options)
    return b.getvalue()


def jpegtran(data, *args):
    return subprocess.run(["jpegtran", *args], input=data, stdout=subprocess.PIPE, check=True).stdout


def segments(data):
    """(offset, marker, length) of each segment before the first scan's data."""
    at, found = 2, []
    while at + 4 <= len(data) and data[at] == 0xFF:
        marker, length = data[at + 1], struct.unpack(">H", data[at + 2:at + 4])[0]
        found.append((at, marker, length))
        if marker == 0xDA:
            break
        at += 2 + length
    return found


def without(data, marker):
    for at, m, length in segments(data):
        if m == marker:
            return data[:at] + data[at + 2 + length:]
    raise ValueError(f"no marker {marker:02X}")


def patched(data, marker, offset, value):
    """The segment's bytes from `offset` (after its length) replaced."""
    for at, m, _ in segments(data):
        if m == marker:
            p = at + 4 + offset
            return data[:p] + value + data[p + len(value):]
    raise ValueError(f"no marker {marker:02X}")


def app1(payload):
    return b"\xff\xe1" + struct.pack(">H", len(payload) + 2) + payload


base = jpeg(picture())
save("jpeg-444.jpg", jpeg(picture(), subsampling=0))
save("jpeg-422.jpg", jpeg(picture(), subsampling=1))
save("jpeg-420.jpg", base)
save("jpeg-grey.jpg", jpeg(picture().convert("L")))
save("jpeg-odd-size.jpg", jpeg(picture(13, 7)))
save("jpeg-progressive.jpg", jpeg(picture(), progressive=True))
save("jpeg-progressive-grey.jpg", jpeg(picture().convert("L"), progressive=True))
save("jpeg-optimised.jpg", jpeg(picture(), optimize=True))
save("jpeg-arithmetic.jpg", jpegtran(base, "-arithmetic"))
save("jpeg-arithmetic-progressive.jpg", jpegtran(base, "-arithmetic", "-progressive"))
# 4:4:4 has four blocks a component here: room for restart markers.
save("jpeg-restart-every-row.jpg", jpegtran(made["jpeg-444.jpg"], "-restart", "1"))
save("jpeg-restart-every-block.jpg", jpegtran(made["jpeg-444.jpg"], "-restart", "1B"))
save("jpeg-restart-progressive.jpg", jpegtran(made["jpeg-progressive.jpg"], "-restart", "1B"))
save("jpeg-rgb.jpg", subprocess.run(["cjpeg", "-rgb", "-quality", "75"], check=True, stdout=subprocess.PIPE,
                                    input=b"P6 16 12 255\n" + picture().tobytes()).stdout)
cmyk = Image.merge("CMYK", [picture().getchannel(i) for i in range(3)] + [picture().convert("L")])
adobe_cmyk = jpeg(cmyk)  # PIL writes CMYK inverted, with Adobe's marker
save("jpeg-cmyk-adobe.jpg", adobe_cmyk)
save("jpeg-cmyk-plain.jpg", without(adobe_cmyk, 0xEE))
save("jpeg-ycck-adobe.jpg", patched(adobe_cmyk, 0xEE, 11, b"\x02"))  # the transform flag
save("jpeg-cmyk-progressive.jpg", jpeg(cmyk, progressive=True))
save("jpeg-cmyk-arithmetic.jpg", jpegtran(adobe_cmyk, "-arithmetic"))
for name, t in EXIF_VARIANTS:
    save(f"jpeg-exif-{name}.jpg", base[:2] + app1(b"Exif\0\0" + t) + base[2:])
save("jpeg-exif-after-xmp.jpg", base[:2] + app1(b"http://ns.adobe.com/xap/1.0/\0<x/>") +
     app1(b"Exif\0\0" + tiff(3)) + base[2:])
save("jpeg-exif-header-only.jpg", base[:2] + app1(b"Exif\0\0") + base[2:])
save("jpeg-exif-short.jpg", base[:2] + app1(b"Exi") + base[2:])
# Headers that libjpeg refuses, each with its own message.
sof = 0xC0
save("jpeg-12-bit.jpg", patched(base, sof, 0, b"\x0c"))
save("jpeg-lossless-sof3.jpg", base.replace(b"\xff\xc0", b"\xff\xc3", 1))
save("jpeg-hierarchical-sof5.jpg", base.replace(b"\xff\xc0", b"\xff\xc5", 1))
save("jpeg-height-0.jpg", patched(base, sof, 1, b"\0\0"))
save("jpeg-width-65535.jpg", patched(base, sof, 3, b"\xff\xff"))
save("jpeg-undefined-quant-table.jpg", patched(base, sof, 8, b"\x03"))
save("jpeg-4000x4000-in-few-bytes.jpg", patched(base, sof, 1, b"\x0f\xa0\x0f\xa0"))
save("jpeg-4000x4000-arithmetic.jpg", patched(made["jpeg-arithmetic.jpg"], 0xC9, 1, b"\x0f\xa0\x0f\xa0"))
grey = made["jpeg-grey.jpg"]
for at, m, length in segments(grey):
    if m == sof:  # two components: no colour space libjpeg converts to RGB
        body = grey[at + 4:at + 2 + length]
        two = body[:5] + b"\x02" + body[6:9] + b"\x02\x11\x00"
        save("jpeg-two-components.jpg", grey[:at] + b"\xff\xc0" + struct.pack(">H", len(two) + 2) + two +
             grey[at + 2 + length:])
scan = segments(base)[-1]
save("jpeg-no-scan.jpg", base[:scan[0]] + b"\xff\xd9")


def scan_start(data):
    at, _, length = segments(data)[-1]
    return at + 2 + length


def scan_cuts(name, *shares):
    """The JPEG cut short inside its (first) scan's data."""
    data = made[name]
    start = scan_start(data)
    cuts(name, *[start + int((len(data) - start) * s) for s in shares])


save("jpeg-marker-in-scan.jpg", base[:scan_start(base) + 20] + b"\xff\xd9")
app0 = segments(base)[1][0]
save("jpeg-junk-before-marker.jpg", base[:app0] + b"\x00\x01\x02" + base[app0:])
restart = made["jpeg-restart-every-block.jpg"]
start = scan_start(restart)
save("jpeg-restart-out-of-order.jpg", restart[:start] + restart[start:].replace(b"\xff\xd1", b"\xff\xd5", 1))
cuts("jpeg-420.jpg", 30, 0.3)
scan_cuts("jpeg-420.jpg", 0.2, 0.6, 0.95)
scan_cuts("jpeg-progressive.jpg", 0.3, 0.8)
scan_cuts("jpeg-arithmetic.jpg", 0.5)
scan_cuts("jpeg-cmyk-adobe.jpg", 0.7)
scan_cuts("jpeg-restart-every-block.jpg", 0.5)
cuts("jpeg-exif-orientation-6.jpg", 40)

# PNG's eXIf chunk: the same variants, before the pixels; and one after them,
# which the header does not see.
for name, t in EXIF_VARIANTS:
    save(f"png-exif-{name}.png", png(5, 3, 8, 2, before=[chunk(b"eXIf", t)]))
after = png(5, 3, 8, 2)
save("png-exif-after-pixels.png", after[:-12] + chunk(b"eXIf", tiff(6)) + after[-12:])
