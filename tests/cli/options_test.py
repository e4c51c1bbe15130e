#!/usr/bin/env python3
"""kelvane-dft's command line against the conventions of GNU programs, as a
table: "--" ends the options, --name=value is --name value, -oFILE is -o FILE,
"-" is an input (standard input), and an output name without a known
extension is a usage error like any other.
Usage: options_test.py KELVANE_DFT"""
import os
import shutil

from cli_support import Scratch, check, done, write_bmp

# The arguments, and the output file that must equal the reference run's.
SAME_AS_PLAIN = [
    (["--engine=exact", "in.bmp", "-o", "a.bmp"], "a.bmp"),
    (["--threads=2", "--view=spec", "--fit=pad", "in.bmp", "-o", "a.bmp"], "a.bmp"),
    (["in.bmp", "--out-dir=d"], "d/in.dft.bmp"),
    (["-oa.bmp", "in.bmp"], "a.bmp"),
    (["-o", "a.bmp", "--", "-in.bmp"], "a.bmp"),
]

# The arguments and the one line of the usage error (status 64).
USAGE_ERRORS = [
    (["in.bmp", "-o", "out"], "an output name must end in .bmp, .png, .npy, .tif, .tiff or .csv: out"),
    (["in.bmp", "-o", "out.jpg"], "an output name must end in .bmp, .png, .npy, .tif, .tiff or .csv: out.jpg"),
    (["in.bmp", "-o", "out."], "an output name must end in .bmp, .png, .npy, .tif, .tiff or .csv: out."),
    (["--sample", "sample"], "the output name must end in .bmp or .png"),
    (["--grey=yes", "--view", "standard", "in.bmp"], "option '--grey' takes no value"),
    (["--help=me"], "option '--help' takes no value"),
    (["--engine=", "in.bmp"], "--engine takes fft or exact or reference"),
    (["--view=", "in.bmp"], "--view takes spec, standard, both or phase"),
    # The analyses: each clash named.
    (["--window", "hann", "in.bmp"], "--window shapes every output but dft.bmp (--view spec), whose bytes are the "
     "picture's own spectrum: use --view standard or --view phase"),
    (["--window", "hann", "--view", "both", "in.bmp", "--out-dir", "d"], "--window shapes every output but dft.bmp "
     "(--view spec), whose bytes are the picture's own spectrum: use --view standard or --view phase"),
    (["--fit", "none", "in.bmp", "-o", "a.bmp"], "--fit none makes every output but dft.bmp (--view spec), which "
     "takes a square: use --fit pad or crop, or --view standard or --view phase"),
    (["--window", "kaiser", "--view", "standard", "in.bmp"],
     "--window takes hann, hamming, blackman, tukey, tukey=ALPHA (0 to 1) or none"),
    (["--window", "tukey=2", "--view", "standard", "in.bmp"],
     "--window takes hann, hamming, blackman, tukey, tukey=ALPHA (0 to 1) or none"),
    (["--colormap", "jet", "--view", "standard", "in.bmp"],
     "--colormap takes gray|viridis|inferno|magma|twilight"),
    (["--colormap", "viridis", "in.bmp"], "--grey, --scale and --colormap shape the usual view and phase: add "
     "--view standard, both or phase"),
    (["--scale", "joint", "--view", "phase", "in.bmp"], "--scale shapes the usual view: add --view standard or both"),
    (["--bandpass", "5:2", "in.bmp"], "--bandpass takes SMALL:LARGE, two numbers of pixels with 0 <= SMALL < LARGE"),
    (["--bandpass", "1:5", "--filter", "m.png", "in.bmp"], "--filter and --bandpass do not go together"),
    (["--bandpass", "1:5", "--view", "standard", "in.bmp"],
     "--filter and --bandpass write the filtered picture: --view does not go with them"),
    (["--bandpass", "1:5", "--window", "hann", "in.bmp"],
     "--filter and --bandpass take the picture as it is: --window does not go with them"),
    (["--profile", "p.txt", "in.bmp"], "--profile names a .csv file (its plot goes beside it in .svg)"),
    (["in.bmp", "-o", "a.npy", "-o", "b.npy"], "one output of each kind: b.npy is the second"),
    (["in.bmp", "-o", "a.png", "-o", "b.bmp"], "-o names one picture; use --out-dir DIR for several"),
    (["in.bmp", "--also", "npy"], "--also names the outputs of --out-dir DIR; for one input, give each as -o NAME"),
    (["in.bmp", "--out-dir", "d", "--also", "npy,svg"], "--also takes a comma list of npy, tif and profile"),
    (["--out-dir=", "in.bmp"], "--out-dir needs a folder"),
    (["--bogus=1", "in.bmp"], "unknown option '--bogus'"),
    (["-", "-", "--out-dir", "d"], "standard input ('-') can be read only once"),
    (["--", "in.bmp", "-o", "a.bmp"], "several inputs need --out-dir DIR"),  # -o is an input here
]

with Scratch() as s:
    write_bmp(s.path("in.bmp"), 8, 8)
    shutil.copy(s.path("in.bmp"), s.path("-in.bmp"))
    r = s.run(["in.bmp", "-o", "plain.bmp"])
    assert r.returncode == 0, r.stderr
    plain = s.read("plain.bmp")
    for args, out in SAME_AS_PLAIN:
        if os.path.exists(s.path(out)):
            os.remove(s.path(out))
        r = s.run(args)
        check(r.returncode == 0 and os.path.exists(s.path(out)) and s.read(out) == plain,
              f"{args}: status {r.returncode}: {r.stderr}")
    for args, problem in USAGE_ERRORS:
        r = s.run(args)
        check(r.returncode == 64 and r.stderr.decode() == f"kelvane-dft: {problem} (see 'kelvane-dft --help')\n"
              and r.stdout == b"", f"{args}: status {r.returncode}: {r.stderr}")
    # After "--" even "--help" names a file.
    r = s.run(["--", "--help"])
    check(r.returncode == 65 and r.stderr.startswith(b"kelvane-dft: --help: "), f"-- --help: {r.stderr}")
    # "-" is standard input, a redirected file or a pipe alike: the same bytes.
    with open(s.path("in.bmp"), "rb") as stdin:
        r = s.run(["-", "-o", "stdin.bmp"], stdin=stdin)
    check(r.returncode == 0 and s.read("stdin.bmp") == plain, f"- from a file: status {r.returncode}: {r.stderr}")
    os.remove(s.path("stdin.bmp"))
    r = s.run(["-", "-o", "stdin.bmp"], input=s.read("in.bmp"))
    check(r.returncode == 0 and s.read("stdin.bmp") == plain, f"- from a pipe: status {r.returncode}: {r.stderr}")
done()
