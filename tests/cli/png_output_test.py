#!/usr/bin/env python3
"""The PNG encoder against independent readers: for sides from 2 to past
several bands, grey and colour, one thread and many, the PNG holds the very
pixels of the BMP of the same run (read by PIL), its zlib stream is one
stream whose check value holds (Python's zlib), and pngcheck finds no fault.
Usage: png_output_test.py KELVANE_DFT"""
import shutil
import subprocess
import zlib

from PIL import Image

from cli_support import Scratch, check, done, idat_stream, write_bmp


with Scratch() as s:
    for side in (2, 6, 700, 1026):
        write_bmp(s.path("in.bmp"), side, side, seed=side)
        for view in (["--view", "spec"], ["--view", "standard"], ["--view", "standard", "--grey"]):
            for threads in ("1", "5"):
                what = f"{side} x {side} {' '.join(view)} --threads {threads}"
                runs = [s.run(["in.bmp", *view, "--threads", threads, "-o", f"out.{kind}"]) for kind in ("png", "bmp")]
                if not check(all(r.returncode == 0 for r in runs), f"{what}: {[r.stderr for r in runs]}"):
                    continue
                png = Image.open(s.path("out.png"))
                bmp = Image.open(s.path("out.bmp")).convert(png.mode)
                check(png.mode == ("L" if "--grey" in view else "RGB"), f"{what}: mode {png.mode}")
                check(png.tobytes() == bmp.tobytes(), f"{what}: the PNG's pixels differ from the BMP's")
                try:
                    raw = zlib.decompress(idat_stream(s.read("out.png")))
                    check(len(raw) == side * (1 + side * len(png.mode)), f"{what}: {len(raw)} bytes inflated")
                except zlib.error as e:
                    check(False, f"{what}: the zlib stream: {e}")
                if shutil.which("pngcheck"):
                    r = subprocess.run(["pngcheck", s.path("out.png")], capture_output=True)
                    check(r.returncode == 0, f"{what}: pngcheck: {r.stdout}")
done()
