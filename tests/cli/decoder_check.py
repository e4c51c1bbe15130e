#!/usr/bin/env python3
"""kelvane-dft's decoders against PIL's, sample for sample.

Pictures of every JPEG and PNG variant, the eight EXIF orientations and RLE
BMPs are made here (by ImageMagick and PIL from a picture of our own); each
is decoded by our input stage (decode-picture: the square it makes) and by
PIL (turned upright by its EXIF orientation, alpha laid over black, placed
in the square as our fit places it), or by a reading written here where PIL is wrong. Prints, per picture, the samples that
differ and the largest difference; fails unless every picture agrees.

Usage: decoder_check.py DECODE_PICTURE [--valgrind VALGRIND]
"""
import io
import os
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image, ImageOps

decoder = sys.argv[1]
valgrind = sys.argv[sys.argv.index("--valgrind") + 1] if "--valgrind" in sys.argv else None
work = tempfile.mkdtemp(prefix="kelvane-decoders-")


def path(name):
    return os.path.join(work, name)


def convert(src, args, out):
    """ImageMagick's writer; OUT may name the format first ("PNG48:...")."""
    subprocess.run(["convert", src, *args.split(), out], check=True)
    return out.split(":", 1)[1] if ":" in out else out


# The source: a fractal plasma (every frequency, colour everywhere), of odd
# sides so that the chroma subsampling and the padding meet ragged edges.
src = path("src.png")
subprocess.run(["convert", "-seed", "7", "-size", "101x67", "plasma:fractal", "-depth", "8",
                "PNG24:" + src], check=True)
base = Image.open(src).convert("RGB")
alpha = Image.linear_gradient("L").resize(base.size).rotate(30)


def pil_save(name, image, **options):
    image.save(path(name), **options)
    return path(name)


def arithmetic(jpeg, out, *options):
    """The same coefficients, arithmetic-coded (libjpeg-turbo's jpegtran)."""
    subprocess.run(["jpegtran", "-arithmetic", *options, "-outfile", out, jpeg], check=True)
    with open(out, "rb") as f:
        data = f.read()
    assert b"\xff\xc9" in data or b"\xff\xca" in data, "no arithmetic-coded frame"
    return out


def with_exif(name, orientation):
    exif = Image.Exif()
    exif[0x0112] = orientation
    return pil_save(name, base, quality=92, exif=exif.tobytes())


def rle4_bmp(name):
    """A 16-colour RLE4 BMP: encoded runs and even absolute runs, rows
    ended, bottom-up, as Windows' writers make them."""
    img = base.quantize(16)
    pal = img.getpalette()[:48]
    w, h = img.size
    px = np.array(img)
    data = bytearray()
    for row in px[::-1]:
        x = 0
        while x < w:
            run = 1
            while x + run < w and run < 255 and row[x + run] == row[x]:
                run += 1
            if run >= 3 or w - x < 4:
                nib = int(row[x])
                data += bytes([run, nib << 4 | nib])
                x += run
            else:  # four pixels as they are
                q = row[x:x + 4]
                data += bytes([0, 4, int(q[0]) << 4 | int(q[1]), int(q[2]) << 4 | int(q[3])])
                x += 4
        data += b"\x00\x00"
    data += b"\x00\x01"
    table = b"".join(bytes([pal[3 * i + 2], pal[3 * i + 1], pal[3 * i], 0]) for i in range(16))
    offset = 14 + 40 + len(table)
    head = b"BM" + (offset + len(data)).to_bytes(4, "little") + b"\0\0\0\0" + offset.to_bytes(4, "little")
    info = (40).to_bytes(4, "little") + w.to_bytes(4, "little") + h.to_bytes(4, "little") + \
        (1).to_bytes(2, "little") + (4).to_bytes(2, "little") + (2).to_bytes(4, "little") + \
        len(data).to_bytes(4, "little") + b"\0" * 8 + (16).to_bytes(4, "little") + b"\0" * 4
    with open(path(name), "wb") as f:
        f.write(head + info + table + data)
    return path(name)


def rle8_moves_bmp(name):
    """An RLE8 BMP of 13 x 7 with every escape: a run, an absolute run of
    odd length (padded), a move right and up, ends of rows, and the end of
    the picture four rows early (those rows keep colour 0)."""
    data = bytes([3, 5, 0, 3, 7, 8, 9, 0, 0, 2, 2, 1, 5, 10, 0, 0, 13, 3, 0, 0, 0, 1])
    table = b"".join(bytes([(i * 37) % 256, (i * 91) % 256, (255 - i * 11) % 256, 0]) for i in range(16))
    offset = 14 + 40 + len(table)
    head = b"BM" + (offset + len(data)).to_bytes(4, "little") + b"\0\0\0\0" + offset.to_bytes(4, "little")
    info = (40).to_bytes(4, "little") + (13).to_bytes(4, "little") + (7).to_bytes(4, "little") + \
        (1).to_bytes(2, "little") + (8).to_bytes(2, "little") + (1).to_bytes(4, "little") + \
        len(data).to_bytes(4, "little") + b"\0" * 8 + (16).to_bytes(4, "little") + b"\0" * 4
    with open(path(name), "wb") as f:
        f.write(head + info + table + data)
    return path(name)


def short_table_bmp(name, bits, entries):
    """An uncompressed BMP of 1, 2, 4 or 8 bits whose table holds fewer
    entries than its pixels index (biClrUsed 0: the table ends where the
    pixel data begins), rows bottom-up and padded."""
    img = base.quantize(1 << bits)
    pal = img.getpalette()
    w, h = img.size
    px = np.array(img)
    row = (w * bits + 31) // 32 * 4
    data = bytearray()
    for line in px[::-1]:
        packed = bytearray(row)
        for x, v in enumerate(line):
            packed[x * bits // 8] |= int(v) << (8 - bits - x * bits % 8)
        data += packed
    table = b"".join(bytes([pal[3 * i + 2], pal[3 * i + 1], pal[3 * i], 0]) for i in range(entries))
    offset = 14 + 40 + len(table)
    head = b"BM" + (offset + len(data)).to_bytes(4, "little") + b"\0\0\0\0" + offset.to_bytes(4, "little")
    info = (40).to_bytes(4, "little") + w.to_bytes(4, "little") + h.to_bytes(4, "little") + \
        (1).to_bytes(2, "little") + bits.to_bytes(2, "little") + b"\0" * 4 + \
        len(data).to_bytes(4, "little") + b"\0" * 16
    with open(path(name), "wb") as f:
        f.write(head + info + table + data)
    return path(name)


def indexed_pixels(file):
    """A reading of an uncompressed BMP of 1 to 8 bits from the format, and
    our rule where it leaves off: the table is biClrUsed entries (or one an
    index) as far as they come before the pixel data; a pixel that indexes
    past it is black. (PIL and ImageMagick take such entries from the bytes
    after the table, which are the pixels themselves.)"""
    b = open(file, "rb").read()
    offset, dib = int.from_bytes(b[10:14], "little"), int.from_bytes(b[14:18], "little")
    w, h = int.from_bytes(b[18:22], "little"), int.from_bytes(b[22:26], "little")
    bits, colours = int.from_bytes(b[28:30], "little"), int.from_bytes(b[46:50], "little")
    entries = min(colours or 1 << bits, (offset - 14 - dib) // 4)
    table = np.zeros((256, 3), np.uint8)
    for i in range(entries):
        table[i] = b[14 + dib + 4 * i + 2], b[14 + dib + 4 * i + 1], b[14 + dib + 4 * i]
    row = (w * bits + 31) // 32 * 4
    index = np.zeros((h, w), np.uint8)
    for y in range(h):
        line = b[offset + row * y:offset + row * (y + 1)]
        for x in range(w):
            index[y, x] = line[x * bits // 8] >> (8 - bits - x * bits % 8) & ((1 << bits) - 1)
    return table[index[::-1]]


def rle8_pixels(file):
    """A reading of an 8-bit RLE BMP written here from the format alone:
    rows from the bottom, pixels never reached keep palette entry 0."""
    b = open(file, "rb").read()
    offset = int.from_bytes(b[10:14], "little")
    w, h = int.from_bytes(b[18:22], "little"), int.from_bytes(b[22:26], "little")
    colours = int.from_bytes(b[46:50], "little") or 256
    table = [(b[54 + 4 * i + 2], b[54 + 4 * i + 1], b[54 + 4 * i]) for i in range(colours)]
    index = np.zeros((h, w), np.uint8)
    data, i, x, y = b[offset:], 0, 0, 0
    while i + 1 < len(data):
        count, value = data[i], data[i + 1]
        i += 2
        if count:
            for _ in range(count):
                if x < w and y < h:
                    index[y, x] = value
                x += 1
        elif value == 0:
            x, y = 0, y + 1
        elif value == 1:
            break
        elif value == 2:
            x, y = x + data[i], y + data[i + 1]
            i += 2
        else:
            for k in range(value):
                if x < w and y < h:
                    index[y, x] = data[i + k]
                x += 1
            i += value + (value & 1)
    return np.array(table, np.uint8)[index[::-1]]


pictures = [
    # JPEG: ImageMagick's writer (libjpeg-turbo), as a person makes them.
    ("JPEG baseline 4:2:0", convert(src, "-quality 85 -sampling-factor 2x2", path("s420.jpg"))),
    ("JPEG baseline 4:2:2", convert(src, "-quality 85 -sampling-factor 2x1", path("s422.jpg"))),
    ("JPEG baseline 4:4:4", convert(src, "-quality 95 -sampling-factor 1x1", path("s444.jpg"))),
    ("JPEG baseline 4:4:0", convert(src, "-quality 85 -sampling-factor 1x2", path("s440.jpg"))),
    ("JPEG baseline 4:1:1", convert(src, "-quality 85 -sampling-factor 4x1", path("s411.jpg"))),
    ("JPEG progressive 4:2:0", convert(src, "-quality 85 -sampling-factor 2x2 -interlace JPEG", path("p420.jpg"))),
    ("JPEG progressive 4:4:4", convert(src, "-quality 90 -sampling-factor 1x1 -interlace JPEG", path("p444.jpg"))),
    ("JPEG restart intervals", convert(src, "-quality 85 -define jpeg:restart-interval=2", path("restart.jpg"))),
    ("JPEG arithmetic coding", arithmetic(path("s420.jpg"), path("arith.jpg"))),
    ("JPEG arithmetic progressive", arithmetic(path("s444.jpg"), path("aprog.jpg"), "-progressive")),
    ("JPEG grey", convert(src, "-colorspace Gray -quality 85", path("grey.jpg"))),
    ("JPEG grey progressive", convert(src, "-colorspace Gray -quality 85 -interlace JPEG", path("greyp.jpg"))),
    ("JPEG CMYK (Adobe)", convert(src, "-colorspace CMYK -quality 90", path("cmyk.jpg"))),
    ("JPEG CMYK progressive", convert(src, "-colorspace CMYK -quality 90 -interlace JPEG", path("cmykp.jpg"))),
    ("JPEG RGB (no YCbCr)", convert(src, "-quality 90 -define jpeg:colorspace=2", path("rgbjpeg.jpg"))),
    # PNG: every colour type and depth, PIL's and ImageMagick's writers.
    ("PNG grey 1-bit", pil_save("g1.png", base.convert("1"))),
    ("PNG grey 2-bit", convert(src, "-colorspace Gray -depth 2 -define png:bit-depth=2 -define png:color-type=0", "PNG:" + path("g2.png"))),
    ("PNG grey 4-bit", convert(src, "-colorspace Gray -depth 4 -define png:bit-depth=4 -define png:color-type=0", "PNG:" + path("g4.png"))),
    ("PNG grey 8-bit", pil_save("g8.png", base.convert("L"))),
    ("PNG grey 16-bit", convert(src, "-colorspace Gray -depth 16 -define png:color-type=0", "PNG:" + path("g16.png"))),
    ("PNG grey with tRNS", pil_save("gt.png", base.convert("L"), transparency=128)),
    ("PNG grey and alpha", pil_save("ga.png", Image.merge("LA", (base.convert("L"), alpha)))),
    ("PNG grey and alpha 16-bit", convert(path("ga.png"), "-depth 16 -define png:color-type=4", "PNG:" + path("ga16.png"))),
    ("PNG RGB 8-bit", pil_save("rgb.png", base)),
    ("PNG RGB 16-bit", convert(src, "-depth 16", "PNG48:" + path("rgb16.png"))),
    ("PNG RGB with tRNS", pil_save("rgbt.png", base.quantize(64).convert("RGB"), transparency=tuple(base.getpixel((5, 5))))),
    ("PNG RGBA 8-bit", pil_save("rgba.png", Image.merge("RGBA", (*base.split(), alpha)))),
    ("PNG RGBA 16-bit", convert(path("rgba.png"), "-depth 16", "PNG64:" + path("rgba16.png"))),
    ("PNG palette 1-bit", pil_save("p1.png", base.quantize(2), bits=1)),
    ("PNG palette 2-bit", pil_save("p2.png", base.quantize(4), bits=2)),
    ("PNG palette 4-bit", pil_save("p4.png", base.quantize(16), bits=4)),
    ("PNG palette 8-bit", pil_save("p8.png", base.quantize(200))),
    ("PNG palette with tRNS", pil_save("pt.png", base.quantize(200), transparency=bytes(range(0, 200)))),
    ("PNG interlaced RGB", convert(src, "-interlace PNG", "PNG24:" + path("irgb.png"))),
    ("PNG interlaced RGBA 16-bit", convert(path("rgba.png"), "-depth 16 -interlace PNG", "PNG64:" + path("irgba16.png"))),
    ("PNG interlaced palette", convert(path("p8.png"), "-interlace PNG", "PNG8:" + path("ip8.png"))),
    # BMP: RLE8 by ImageMagick, RLE4 by our own writer above, and the others.
    ("BMP RLE8", convert(path("p8.png"), "-compress RLE", "BMP3:" + path("rle8.bmp"))),
    ("BMP RLE4", rle4_bmp("rle4.bmp")),
    # PIL 9.4 reads a move's two bytes twice (and stops there), and
    # ImageMagick refuses a picture that ends early: this one against a
    # reading of the format written here.
    ("BMP RLE8, every escape", rle8_moves_bmp("moves.bmp"), rle8_pixels),
    ("BMP 24-bit, not square", convert(src, "-compress None", "BMP3:" + path("b24.bmp"))),
    ("BMP 8-bit", convert(path("p8.png"), "-compress None", "BMP3:" + path("b8.bmp"))),
    ("BMP 32-bit", convert(path("rgba.png"), "-define bmp:format=bmp4", "BMP:" + path("b32.bmp"))),
] + [("JPEG EXIF orientation %d" % o, with_exif("o%d.jpg" % o, o)) for o in range(1, 9)]
exif = Image.Exif()
exif[0x0112] = 6
pictures.append(("PNG eXIf orientation 6", pil_save("o6.png", base, exif=exif.tobytes())))
# Pixels that index past a short colour table: every lookup defined.
short_tables = [("BMP %d-bit, %d of %d colours in its table" % (bits, entries, 1 << bits),
                 short_table_bmp("short%d.bmp" % bits, bits, entries), indexed_pixels)
                for bits, entries in [(1, 1), (2, 3), (4, 5), (8, 100)]]
pictures += short_tables


def pil_pixels(file):
    """PIL's reading: upright, 8-bit RGB, alpha laid over black."""
    im = Image.open(file)
    im = ImageOps.exif_transpose(im)
    if im.mode in ("I", "I;16", "I;16B"):
        # PIL keeps 16-bit grey as integers; its 8-bit reading of 16-bit
        # samples (as for RGB) is the high byte.
        grey = (np.array(im).astype(np.uint32) >> 8).astype(np.uint8)
        return np.dstack([grey, grey, grey])
    rgba = np.array(im.convert("RGBA")).astype(np.uint32)
    a = rgba[:, :, 3:4]
    return ((rgba[:, :, :3] * a + 127) // 255).astype(np.uint8)


def ours(file):
    out = path("ours.ppm")
    r = subprocess.run([decoder, file, out], capture_output=True, text=True)
    if r.returncode != 0:
        return None, r.stderr.strip()
    return np.array(Image.open(out)), r.stdout.strip()


def padded(pixels):
    h, w = pixels.shape[:2]
    side = (max(w, h) + 1) // 2 * 2
    square = np.zeros((side, side, 3), np.uint8)
    dy, dx = (side - h) // 2, (side - w) // 2
    square[dy:dy + h, dx:dx + w] = pixels
    return square


failures = 0
for label, file, *reference in pictures:
    got, note = ours(file)
    if got is None:
        print("FAIL %-32s refused: %s" % (label, note))
        failures += 1
        continue
    want = padded(reference[0](file) if reference else pil_pixels(file))
    if got.shape != want.shape:
        print("FAIL %-32s square %s, PIL's picture padded %s (%s)" % (label, got.shape, want.shape, note))
        failures += 1
        continue
    diff = np.abs(got.astype(int) - want.astype(int))
    differing, largest = int(np.count_nonzero(diff)), int(diff.max())
    status = "ok  " if differing == 0 else "FAIL"
    failures += differing != 0
    print("%s %-32s %6d samples, %d differ, largest difference %d%s" %
          (status, label, diff.size, differing, largest, "  [" + note + "]" if note else ""))

# Those lookups are the file's own, not the stack's: the same bytes on every
# run, the pixels past the table counted in the note, and under valgrind no
# value that the file did not set.
for label, file, _ in short_tables:
    runs = set()
    for _ in range(5):
        subprocess.run([decoder, file, path("again.ppm")], capture_output=True)
        runs.add(open(path("again.ppm"), "rb").read())
    _, note = ours(file)
    ok = len(runs) == 1 and "of its pixels index past its colour table of" in note
    if valgrind:
        r = subprocess.run([valgrind, "--error-exitcode=1", "-q", decoder, file, path("vg.ppm")],
                           capture_output=True, text=True)
        ok = ok and r.returncode == 0
        if r.returncode != 0:
            print(r.stderr[-2000:])
    print("%s %-32s %d different outputs in 5 runs%s: %s" %
          ("ok  " if ok else "FAIL", label, len(runs), ", valgrind clean" if valgrind and ok else "", note))
    failures += not ok

# The EXIF notes name each turn.
for o, words in [(3, "rotated 180"), (6, "rotated 90\u00B0 clockwise"), (8, "counter-clockwise"), (2, "flipped")]:
    _, note = ours(path("o%d.jpg" % o))
    if words not in note:
        print("FAIL orientation %d: the note does not say '%s': %s" % (o, words, note))
        failures += 1

if failures:
    print("decoder_check: %d failure(s); pictures in %s" % (failures, work))
    sys.exit(1)
subprocess.run(["rm", "-rf", work])
print("decoder_check: every picture decodes as PIL (or the reading written here, where said) decodes it")
