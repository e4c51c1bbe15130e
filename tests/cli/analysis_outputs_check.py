#!/usr/bin/env python3
"""kelvane-dft's outputs for further work against numpy, scipy, matplotlib
and PIL: a table of pictures (colour, grey, 16-bit, odd and non-square
sides, a photograph) x windows x fits x outputs (.npy, .tif, the usual view,
phase, colour maps, the radial profile, filters back to a picture).
Usage: analysis_outputs_check.py KELVANE_DFT"""
import csv
import os
import shutil
import struct
import subprocess
import zlib

import matplotlib
import numpy as np
import scipy.signal.windows as windows
import tifffile
from PIL import Image

from cli_support import Scratch, check, done, idat_stream


def write_png(path, a):
    """a: (H, W) or (H, W, 3) of uint8 or uint16, as a PNG of that depth."""
    grey = a.ndim == 2
    bits = 16 if a.dtype == np.uint16 else 8
    h, w = a.shape[:2]
    raw = b"".join(b"\0" + a[y].astype(">u2" if bits == 16 else np.uint8).tobytes() for y in range(h))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    ihdr = struct.pack(">IIBBBBB", w, h, bits, 0 if grey else 2, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def read_png(path):
    """Any non-interlaced grey or RGB PNG of 8 or 16 bits (numpy's own reading, for 16-bit colour)."""
    b = open(path, "rb").read()
    w, h, bits, colour = struct.unpack_from(">IIBB", b, 16)
    idat = idat_stream(b)
    channels = {0: 1, 2: 3}[colour]
    bpp = channels * bits // 8
    raw = zlib.decompress(idat)
    stride = w * bpp
    rows, prev = [], bytearray(stride)
    for y in range(h):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            c = prev[i - bpp] if i >= bpp else 0
            up = prev[i]
            if f == 1: line[i] = (line[i] + a) & 255
            elif f == 2: line[i] = (line[i] + up) & 255
            elif f == 3: line[i] = (line[i] + (a + up) // 2) & 255
            elif f == 4:
                p = a + up - c
                pa, pb, pc = abs(p - a), abs(p - up), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else up if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    a = np.frombuffer(b"".join(rows), ">u2" if bits == 16 else np.uint8).reshape(h, w, channels)
    return a[:, :, 0] if channels == 1 else a


def window_of(name, n):
    if name == "none":
        return np.ones(n)
    if name.startswith("tukey="):
        return windows.tukey(n, float(name[6:]))
    return getattr(windows, name)(n)


def fitted(a, fit):
    """The picture as the program fits it: as it is, or centred on black in (pad) or cut to (crop) an even square."""
    h, w = a.shape[:2]
    if fit == "none":
        return a.astype(float)
    if fit == "pad":
        side = (max(w, h) + 1) // 2 * 2
        out = np.zeros((side, side) + a.shape[2:])
        dy, dx = (side - h) // 2, (side - w) // 2
        out[dy:dy + h, dx:dx + w] = a
        return out
    side = min(w, h) // 2 * 2
    dy, dx = (h - side) // 2, (w - side) // 2
    return a[dy:dy + side, dx:dx + side].astype(float)


def spectrum(x, window):
    h, w = x.shape[:2]
    win = np.outer(window_of(window, h), window_of(window, w))
    return np.fft.fft2(x * (win if x.ndim == 2 else win[:, :, None]), axes=(0, 1))


def planes_last(X):
    return X if X.ndim == 3 else X[:, :, None]


def usual_view(X):
    L = np.log1p(np.abs(np.fft.fftshift(planes_last(X), axes=(0, 1))))
    top = L.max(axis=(0, 1))
    return np.floor(L / np.where(top > 0, top, 1) * 255 + 0.5)


def radial_profile(X):
    P = np.abs(np.fft.fftshift(planes_last(X), axes=(0, 1))) ** 2
    h, w = P.shape[:2]
    m = max(w, h)
    y, x = np.mgrid[0:h, 0:w]
    r = np.floor(np.sqrt(((y - h // 2) * m / h) ** 2 + ((x - w // 2) * m / w) ** 2) + 0.5).astype(int)
    return {k: P[r == k].mean(axis=0) for k in np.unique(r)}


def luminance(X):
    return X if X.ndim == 2 else 0.299 * X[:, :, 0] + 0.587 * X[:, :, 1] + 0.114 * X[:, :, 2]


def picture_of(path):
    """The PNG as the program reads it: 16-bit at full precision, 8-bit as PIL has it."""
    a = read_png(path)
    return a


def close_levels(got, want, what, tolerance=1):
    got, want = np.asarray(got, float), np.asarray(want, float)
    worst = np.abs(got - want).max() if got.shape == want.shape else None
    return check(worst is not None and worst <= tolerance, f"{what}: {got.shape} vs {want.shape}, off by {worst}")


rng = np.random.default_rng(31)
with Scratch() as s:
    pictures = {
        "colour.png": (rng.integers(0, 256, (23, 37, 3))).astype(np.uint8),
        "grey.png": (rng.integers(0, 256, (30, 24))).astype(np.uint8),
        "deep.png": (rng.integers(0, 65536, (17, 20, 3))).astype(np.uint16),
        "deepgrey.png": (rng.integers(0, 65536, (9, 14))).astype(np.uint16),
    }
    for name, a in pictures.items():
        write_png(s.path(name), a)
    # A photograph: ImageMagick's built-in rose, 70 x 46.
    if shutil.which("convert") and subprocess.run(["convert", "rose:", s.path("rose.png")]).returncode == 0:
        pictures["rose.png"] = np.array(Image.open(s.path("rose.png")).convert("RGB"))
    else:
        print("ImageMagick's convert is missing: the photograph is left out")

    cases = []
    for name in pictures:
        for window in ["none", "hann", "tukey=0.3"] + (["hamming", "blackman"] if name == "colour.png" else []):
            for fit in ["none", "pad", "crop"] if name != "deepgrey.png" else ["none", "pad"]:
                cases.append((name, window, fit))
    for name, window, fit in cases:
        what = f"{name} --window {window} --fit {fit}"
        a = pictures[name]
        X = spectrum(fitted(a, fit), window)
        for f in ["X.npy", "X.tif", "X.csv", "X.svg", "view.png", "phase.png"]:
            if os.path.exists(s.path(f)):
                os.remove(s.path(f))
        r = s.run([name, "--window", window, "--fit", fit, "--view", "standard",
                   "-o", "X.npy", "-o", "X.tif", "-o", "X.csv", "-o", "view.png"])
        if not check(r.returncode == 0, f"{what}: status {r.returncode}: {r.stderr}"):
            continue
        got = np.load(s.path("X.npy"))
        check(got.dtype == np.complex128 and got.shape == X.shape and
              np.abs(got - X).max() <= 1e-12 * np.abs(X).max(), f"{what}: .npy against np.fft.fft2")
        magnitude = np.moveaxis(np.abs(np.fft.fftshift(planes_last(X), axes=(0, 1))), 2, 0)
        tif = tifffile.imread(s.path("X.tif")).reshape(magnitude.shape)
        check(tif.dtype == np.float32 and np.abs(tif - magnitude).max() <= 1e-6 * magnitude.max(),
              f"{what}: .tif against fftshift(|X|)")
        # The usual view: windowed or not square, numpy's with 2 pi in full;
        # otherwise the engine's, whose 2 pi is the program's constant.
        view = picture_of(s.path("view.png"))
        close_levels(view if view.ndim == 3 else view[:, :, None], usual_view(X), f"{what}: usual view")
        with open(s.path("X.csv")) as f:
            rows = list(csv.reader(f))
        want = radial_profile(X)
        check(len(rows) == len(want) + 1 and all(
            np.allclose([float(v) for v in row[2:]], want[int(row[0])], rtol=1e-9, atol=1e-9 * max(1, want[0].max()))
            for row in rows[1:]), f"{what}: radial profile")
        check(s.read("X.svg").startswith(b"<?xml") or b"<svg" in s.read("X.svg")[:400], f"{what}: profile plot")

    # Phase, grey or through a colour map; the views of the luminance.
    for name in pictures:
        a = pictures[name]
        X = spectrum(fitted(a, "none"), "hann")
        Y = luminance(X)
        r = s.run([name, "--fit", "none", "--window", "hann", "--view", "phase", "--grey", "-o", "phase.png"])
        check(r.returncode == 0, f"{name} phase: {r.stderr}")
        phase = picture_of(s.path("phase.png")).astype(int)
        want = np.rint(255 * (np.angle(np.fft.fftshift(Y)) + np.pi) / (2 * np.pi))
        firm = np.abs(np.fft.fftshift(Y)) > 1e-9 * np.abs(Y).max()  # a phase worth comparing
        apart = np.abs(phase - want) % 255
        check(np.minimum(apart, 255 - apart)[firm].max() <= 1, f"{name}: phase against np.angle")
        for view in ["standard", "phase"]:
            r = s.run([name, "--fit", "none", "--window", "hann", "--view", view, "--grey", "-o", "greyview.png"])
            grey = picture_of(s.path("greyview.png"))
            for cmap in ["viridis", "twilight", "gray"]:
                r = s.run([name, "--fit", "none", "--window", "hann", "--view", view, "--colormap", cmap, "-o", "map.png"])
                mapped = picture_of(s.path("map.png"))
                table = matplotlib.colormaps[cmap].resampled(256)(np.arange(256), bytes=True)[:, :3]
                want = table[grey.astype(int)]
                check(r.returncode == 0 and np.array_equal(mapped if mapped.ndim == 3 else np.stack([mapped] * 3, 2),
                                                           want), f"{name} --view {view} --colormap {cmap}")

    # Filters back to a picture: numpy's within one level, clipped to the input's range.
    for name in pictures:
        a = pictures[name]
        top = 65535 if a.dtype == np.uint16 else 255
        x = a.astype(float)
        h, w = a.shape[:2]
        F = np.fft.fftshift(np.fft.fft2(x, axes=(0, 1)), axes=(0, 1))
        fy = np.fft.fftshift(np.fft.fftfreq(h))[:, None]
        fx = np.fft.fftshift(np.fft.fftfreq(w))[None, :]
        f = np.sqrt(fy ** 2 + fx ** 2)
        band = (1 - np.exp(-(2 * 8 * f) ** 2)) * np.exp(-(2 * 1.5 * f) ** 2)
        band[f == 0] = 1
        mask = rng.integers(0, 256, (h, w)).astype(np.uint8)
        write_png(s.path("mask.png"), mask)
        write_png(s.path("white.png"), np.full((h, w), 255, np.uint8))
        for args, M in [(["--bandpass", "1.5:8"], band), (["--filter", "mask.png"], mask / 255.0),
                        (["--filter", "white.png"], np.ones((h, w)))]:
            r = s.run([name] + args + ["-o", "out.png"])
            if not check(r.returncode == 0, f"{name} {args}: {r.stderr}"):
                continue
            Mp = M if a.ndim == 2 else M[:, :, None]
            y = np.real(np.fft.ifft2(np.fft.ifftshift(Mp * F, axes=(0, 1)), axes=(0, 1)))
            want = np.clip(np.rint(y), 0, top)
            got = picture_of(s.path("out.png"))
            close_levels(got, want, f"{name} {args}: filtered")
            if args[1] == "white.png":
                close_levels(got, a, f"{name}: an all-white mask gives the picture back")
            check((read_png(s.path("out.png")).dtype == np.dtype(">u2")) == (top == 65535),
                  f"{name} {args}: the input's depth")

    # Bad usage found once the picture is seen: a mask of another size, in colour.
    write_png(s.path("small.png"), np.full((5, 5), 255, np.uint8))
    write_png(s.path("colourmask.png"), np.full((23, 37, 3), 255, np.uint8))
    for args, words in [(["colour.png", "--filter", "small.png", "-o", "out.png"], b"the mask small.png is 5 x 5"),
                        (["colour.png", "--filter", "colourmask.png", "-o", "out.png"], b"is in colour"),
                        (["deep.png", "--bandpass", "1:4", "-o", "out.bmp"], b"16-bit PNG")]:
        r = s.run(args)
        check(r.returncode == 64 and words in r.stderr, f"{args}: status {r.returncode}: {r.stderr}")

    # Several outputs under --out-dir, each by its name.
    r = s.run(["colour.png", "grey.png", "--view", "phase", "--fit", "none", "--out-dir", "out", "--also",
               "npy,tif,profile"])
    names = sorted(os.listdir(s.path("out"))) if os.path.isdir(s.path("out")) else []
    check(r.returncode == 0 and names == sorted(f"{n}.{k}" for n in ["colour", "grey"] for k in [
        "phase.png", "spectrum.npy", "magnitude.tif", "profile.csv", "profile.svg"]), f"--out-dir: {names} {r.stderr}")
    check(np.load(s.path("out", "grey.spectrum.npy")).shape == (30, 24), "a grey picture's .npy is (H, W)")
done()
