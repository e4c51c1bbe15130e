#!/usr/bin/env python3
"""The analysis library against numpy and scipy: the windows against
scipy.signal.windows, the spectrum against np.fft.fft2 of the windowed
planes (standard and fftshift layouts, read back by np.load), the phase
picture, the filter against numpy's formula and the bandpass against its
written definition, over a table of shapes and windows.
Usage: analysis_check.py ANALYSIS_PROBE"""
import os
import subprocess
import sys
import tempfile

import numpy as np
from scipy.signal import windows as sw

PROBE = sys.argv[1]
EPS = np.finfo(np.float64).eps
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def probe(*args):
    subprocess.run([PROBE, *map(str, args)], check=True)


# (W, H): one pixel, odd x odd, even x odd, prime (Bluestein), a power of
# two, not square, one pixel wide, a prime that is not square.
SHAPES = [(1, 1), (7, 5), (8, 5), (13, 13), (64, 64), (48, 20), (1, 9), (17, 31)]
WINDOWS = ["none", "hann", "hamming", "blackman", "tukey", "tukey:0", "tukey:1", "tukey:0.3"]


def scipy_window(name, n):
    if name == "none":
        return np.ones(n)
    if name.startswith("tukey"):
        alpha = float(name.split(":")[1]) if ":" in name else 0.5
        return sw.tukey(n, alpha)
    return getattr(sw, name)(n)


def main():
    rng = np.random.default_rng(31)
    with tempfile.TemporaryDirectory() as tmp:
        path = lambda name: os.path.join(tmp, name)

        # Windows, every length up to 40 and a few long ones: within 4 units
        # in the last place of 1 (the terms' cosines may differ by one).
        for name in WINDOWS + ["tukey:0.01", "tukey:0.999"]:
            for n in list(range(1, 41)) + [255, 256, 1001]:
                probe("window", name, n, path("w"))
                ours = np.fromfile(path("w"), np.float64)
                ref = scipy_window(name, n)
                check(ours.shape == ref.shape and np.max(np.abs(ours - ref)) <= 4 * EPS,
                      f"window {name} of {n}: max diff {np.max(np.abs(ours - ref)) if ours.shape == ref.shape else 'shape'}")

        for w, h in SHAPES:
            for planes in (3, 1):
                picture = rng.integers(0, 256, (h, w, planes)).astype(np.float64)
                picture.tofile(path("in"))
                for name in WINDOWS if planes == 3 else ["hann"]:
                    window = np.outer(scipy_window(name, h), scipy_window(name, w))
                    ref = np.fft.fft2(picture * window[:, :, None], axes=(0, 1))
                    if planes == 1:
                        ref = ref[:, :, 0]
                    top = max(np.max(np.abs(ref)), 1.0)
                    for layout in ("standard", "centred"):
                        probe("spectrum", w, h, planes, name, layout, path("in"), path("x.npy"))
                        ours = np.load(path("x.npy"))
                        want = np.fft.fftshift(ref, axes=(0, 1)) if layout == "centred" else ref
                        ok = ours.dtype == np.dtype("<c16") and ours.shape == want.shape
                        with open(path("x.npy"), "rb") as f:
                            head = f.read(10)
                        header_len = int.from_bytes(head[8:10], "little")
                        ok = ok and head[:8] == b"\x93NUMPY\x01\x00" and (10 + header_len) % 64 == 0
                        diff = np.max(np.abs(ours - want)) if ok else float("inf")
                        check(ok and diff <= 1e-12 * top,
                              f"spectrum {w}x{h}x{planes} {name} {layout}: {ours.dtype} {ours.shape}, diff {diff} of {top}")

                    # Phase: where the value stands clear of the roundings,
                    # within one level, 0 and 255 the same angle.
                    probe("phase", w, h, planes, name, path("in"), path("phase"))
                    ours = np.fromfile(path("phase"), np.uint8).reshape(h, w, planes).astype(int)
                    centred = np.fft.fftshift(ref, axes=(0, 1)).reshape(h, w, planes)
                    centred = np.where(centred.imag == 0, centred.real + 0j, centred)
                    want = np.round(255 * (np.angle(centred) + np.pi) / (2 * np.pi)).astype(int)
                    apart = np.abs(ours - want) % 255
                    apart = np.minimum(apart, 255 - apart)
                    clear = np.abs(centred) > 1e-9 * top
                    # and the same level nearly everywhere (only the roundings of
                    # angles next to a level's edge may tip it).
                    check(np.all(apart[clear] <= 1) and np.mean(apart[clear] == 0) >= 0.99,
                          f"phase {w}x{h}x{planes} {name}: {np.max(apart[clear], initial=0)} levels apart, "
                          f"{np.mean(apart[clear] != 0):.3f} not the same")

            # The filter: numpy's formula, rounded and clipped, within a level;
            # an all-ones mask gives the picture back; the bandpass as written.
            for bits in (8, 16):
                top_level = (1 << bits) - 1
                picture = rng.integers(0, top_level + 1, (h, w, 3)).astype(np.float64)
                picture.tofile(path("in"))
                masks = {"ones": np.ones((h, w)), "random": rng.random((h, w))}
                probe("bandpass", w, h, "1.5:6", path("band"))
                band = np.fromfile(path("band"), np.float64).reshape(h, w)
                u = (np.arange(h) - h // 2)[:, None] / h
                v = (np.arange(w) - w // 2)[None, :] / w
                f = np.sqrt(u ** 2 + v ** 2)
                written = np.where(f == 0, 1.0, (1 - np.exp(-(2 * 6 * f) ** 2)) * np.exp(-(2 * 1.5 * f) ** 2))
                check(np.max(np.abs(band - written)) <= 4 * EPS, f"bandpass mask {w}x{h}: {np.max(np.abs(band - written))}")
                masks["bandpass"] = band
                for label, mask in masks.items():
                    mask.tofile(path("mask"))
                    probe("filter", w, h, 3, top_level, path("in"), path("mask"), path("out"))
                    ours = np.fromfile(path("out"), np.uint16).reshape(h, w, 3).astype(np.int64)
                    spectrum = np.fft.fftshift(np.fft.fft2(picture, axes=(0, 1)), axes=(0, 1))
                    y = np.real(np.fft.ifft2(np.fft.ifftshift(mask[:, :, None] * spectrum, axes=(0, 1)), axes=(0, 1)))
                    want = np.clip(np.round(y), 0, top_level).astype(np.int64)
                    check(np.max(np.abs(ours - want)) <= 1, f"filter {label} {w}x{h} {bits} bits: {np.max(np.abs(ours - want))} levels")
                    if label == "ones":
                        check(np.max(np.abs(ours - picture)) <= 1, f"ones mask {w}x{h} {bits} bits: not the picture back")

    if failures:
        print(f"{len(failures)} failures")
        return 1
    print("analysis against numpy and scipy: all agree")
    return 0


if __name__ == "__main__":
    sys.exit(main())
