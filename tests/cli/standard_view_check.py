#!/usr/bin/env python3
"""kelvane-dft's usual view against numpy's fft2 and fftshift: small random
pictures as 24-bit BMPs in, the view as a 24-bit BMP out, every scaling.
Usage: standard_view_check.py KELVANE_DFT"""
import os
import struct
import subprocess
import sys
import tempfile

import numpy as np


def write_bmp(path, rgb):  # rgb: h x w x 3, top row first
    h, w, _ = rgb.shape
    row = (3 * w + 3) // 4 * 4
    data = bytearray()
    for y in range(h - 1, -1, -1):
        line = rgb[y, :, ::-1].tobytes()
        data += line + b"\0" * (row - len(line))
    header = b"BM" + struct.pack("<IHHI", 54 + len(data), 0, 0, 54)
    header += struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, 0, 0, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(header + data)


def read_bmp(path):
    b = open(path, "rb").read()
    off, = struct.unpack_from("<I", b, 10)
    w, h = struct.unpack_from("<ii", b, 18)
    assert struct.unpack_from("<H", b, 28)[0] == 24 and h > 0
    row = (3 * w + 3) // 4 * 4
    out = np.zeros((h, w, 3), np.uint8)
    for s in range(h):
        line = np.frombuffer(b, np.uint8, 3 * w, off + s * row).reshape(w, 3)
        out[h - 1 - s] = line[:, ::-1]
    return out


def expected(rgb, joint, grey):
    planes = rgb.astype(np.float64).transpose(2, 0, 1)
    if grey:
        planes = (0.299 * planes[0] + 0.587 * planes[1] + 0.114 * planes[2])[None]
    logs = np.log1p(np.abs(np.fft.fftshift(np.fft.fft2(planes), axes=(1, 2))))
    top = logs.max(axis=(1, 2), keepdims=True)
    if joint:
        top[:] = top.max()
    scaled = np.where(top > 0, np.floor(logs / np.where(top > 0, top, 1) * 255 + 0.5), 0)
    if grey:
        scaled = np.repeat(scaled, 3, axis=0)
    return scaled.transpose(1, 2, 0)


def main():
    exe = sys.argv[1]
    rng = np.random.default_rng(13)
    failures = 0
    with tempfile.TemporaryDirectory() as d:
        pictures = {
            "noise": lambda n: rng.integers(0, 256, (n, n, 3)),
            # Smooth, with a strong zero frequency and faint high ones: the log scale at work.
            "smooth": lambda n: (np.add.outer(np.arange(n), 2 * np.arange(n))[:, :, None] * [3, 5, 7]) % 256,
            "flat": lambda n: np.full((n, n, 3), [0, 90, 255]),  # one plane all zero
        }
        for kind, make in pictures.items():
            for n in (2, 4, 6, 16, 34):
                rgb = make(n).astype(np.uint8)
                src = os.path.join(d, "in.bmp")
                write_bmp(src, rgb)
                for joint in (False, True):
                    for grey in (False, True):
                        args = [exe, src, "--view", "standard", "-o", os.path.join(d, "view.bmp")]
                        args += ["--scale", "joint" if joint else "plane"] + (["--grey"] if grey else [])
                        subprocess.run(args, check=True, stdout=subprocess.DEVNULL)
                        got = read_bmp(os.path.join(d, "view.bmp")).astype(np.int64)
                        want = expected(rgb, joint, grey)
                        # The engine's angle factor is a hair below 2 pi and its sums are
                        # plain ones: a value on a rounding edge may land one step away.
                        off = np.abs(got - want)
                        name = f"{kind} {n}x{n} joint={joint} grey={grey}"
                        if off.max() > 1 or (off > 0).mean() > 0.02:
                            print(f"FAIL: {name}: {int((off > 0).sum())} bytes differ, by up to {int(off.max())}")
                            failures += 1
    print("standard view: numpy agrees" if failures == 0 else f"standard view: {failures} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
