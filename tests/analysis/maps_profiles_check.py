#!/usr/bin/python3
"""The analysis library against the field's own tools: the colour tables
against matplotlib's maps, the radii and the radial profile against numpy
(np.bincount over the radius array), the float TIFF against tifffile's
reading, and the plot through an XML parser and rsvg-convert.

    maps_profiles_check.py ANALYSIS_PROBE [RSVG_CONVERT]
"""
import csv
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

import matplotlib
import numpy as np
import tifffile

probe = sys.argv[1]
rsvg = sys.argv[2] if len(sys.argv) > 2 else None
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def run(*args):
    return subprocess.run([probe, *map(str, args)], check=True, capture_output=True, text=True).stdout


def radii(w, h):
    # Halves rounded up, as the library rounds.
    m = max(w, h)
    y, x = np.mgrid[0:h, 0:w]
    d = np.sqrt(((y - h // 2) * (m / h)) ** 2 + ((x - w // 2) * (m / w)) ** 2)
    return np.where(d - np.floor(d) >= 0.5, np.ceil(d), np.floor(d)).astype(np.int64)


for name in ["gray", "viridis", "inferno", "magma", "twilight"]:
    ours = np.array([[int(v) for v in line.split()] for line in run("colormap", name).splitlines()])
    theirs = matplotlib.colormaps[name].resampled(256)(np.arange(256), bytes=True)[:, :3]
    check(ours.shape == (256, 3) and (ours == theirs).all(), f"colour map {name} is matplotlib's")

shapes = [(16, 16), (17, 9), (9, 17), (64, 40), (3, 50), (1, 1), (2, 7)]
for w, h in shapes:
    ours = np.array([[int(v) for v in line.split()] for line in run("radii", w, h).splitlines()])
    check(ours.shape == (h, w) and (ours == radii(w, h)).all(), f"radii of {w} x {h}")

rng = np.random.default_rng(31)
with tempfile.TemporaryDirectory() as tmp:
    for (w, h), planes, kind in [((64, 40), 3, "complex"), ((17, 9), 1, "power"), ((9, 17), 3, "power"),
                                 ((33, 32), 1, "complex"), ((1, 1), 3, "complex")]:
        if kind == "complex":
            spectra = rng.normal(scale=1e3, size=(planes, h, w)) + 1j * rng.normal(scale=1e3, size=(planes, h, w))
            # A real picture's spectrum: fftshift(fft2) of noise, as the engine gives it.
            spectra[0] = np.fft.fftshift(np.fft.fft2(rng.integers(0, 256, size=(h, w))))
            raw = np.stack([spectra.real, spectra.imag], axis=-1).astype("<f8")
            power = spectra.real ** 2 + spectra.imag ** 2
            magnitude = np.abs(spectra)
        else:
            power = rng.exponential(scale=1e6, size=(planes, h, w))
            power[0, 0, 0] = 0.0
            raw = power.astype("<f8")
            magnitude = np.sqrt(power)
        src = os.path.join(tmp, "in.raw")
        raw.tofile(src)
        what = f"{w} x {h}, {planes} plane(s) of {kind} values"

        csv_path, svg_path, tif_path = (os.path.join(tmp, f"out.{e}") for e in ("csv", "svg", "tif"))
        run("profile", src, w, h, planes, kind, csv_path, svg_path, "Radial profile of <noise> & \u00e9")
        r = radii(w, h).ravel()
        count = np.bincount(r)
        with open(csv_path, newline="") as f:
            rows = list(csv.reader(f))
        header = ["radius", "frequency", "red", "green", "blue"] if planes == 3 else ["radius", "frequency", "power"]
        check(rows[0] == header, f"CSV header of {what}")
        body = np.array([[float(v) for v in row] for row in rows[1:]])
        present = np.nonzero(count)[0]
        check(len(body) == len(present) and (body[:, 0] == present).all(), f"CSV radii of {what}")
        check((body[:, 1] == present / max(w, h)).all(), f"CSV frequencies of {what}")
        for p in range(planes):
            mean = np.bincount(r, weights=power[p].ravel())[present] / count[present]
            got = body[:, 2 + p]
            scale = np.maximum(np.abs(mean), np.finfo(float).tiny)
            check((np.abs(got - mean) <= 1e-12 * scale).all(), f"mean power of plane {p} of {what}")

        tree = ET.parse(svg_path)
        ns = "{http://www.w3.org/2000/svg}"
        check(tree.getroot().tag == ns + "svg", f"SVG of {what} is SVG")
        title = "".join(tree.getroot().find(ns + "text").itertext())
        check(title == "Radial profile of <noise> & \u00e9", f"SVG title of {what}")
        lines = tree.getroot().findall(f".//{ns}polyline")
        check(len({l.get("stroke") for l in lines}) == planes, f"one line a plane in the SVG of {what}")
        if rsvg:
            png = os.path.join(tmp, "out.png")
            done = subprocess.run([rsvg, "-o", png, svg_path], capture_output=True, text=True)
            check(done.returncode == 0 and not done.stderr and os.path.getsize(png) > 1000,
                  f"rsvg-convert renders the plot of {what}: {done.stderr.strip()}")

        run("tiff", src, w, h, planes, kind, tif_path)
        with tifffile.TiffFile(tif_path) as tif:
            pages = tif.pages
            check(len(pages) == planes, f"TIFF pages of {what}")
            for page in pages:
                check(page.dtype == np.float32 and page.shape == (h, w) and page.photometric == 1 and
                      page.samplesperpixel == 1 and page.compression == 1, f"TIFF page format of {what}")
        image = tifffile.imread(tif_path)
        expected = magnitude.astype(np.float32).reshape(image.shape)
        check(image.dtype == np.float32 and np.array_equal(image, expected), f"TIFF samples of {what}")

print("analysis checks:", "none failed" if not failures else f"{len(failures)} failed")
sys.exit(1 if failures else 0)
