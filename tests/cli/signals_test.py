#!/usr/bin/env python3
"""Signals at random moments of a run (reading, transform, writing, renaming),
the engine's outputs and the library's:
SIGTERM, SIGHUP and SIGINT end it with 128 + the signal, one line that says
what became of each output (an old one "left as it was", one that did not
exist "not made"), every output as it was and no temporary file, or (too
late to stop it) status 0 with every output whole; after SIGKILL each output is the old file or the
whole new one, never a part (a temporary file may stay: nothing can remove
it). Usage: signals_test.py KELVANE_DFT"""
import os
import random
import signal
import time

from cli_support import Scratch, check, done, write_bmp

RUNS = {signal.SIGTERM: 12, signal.SIGHUP: 4, signal.SIGINT: 6, signal.SIGKILL: 12}
JOBS = [
    ("--view both", ["big.bmp", "--view", "both", "--out-dir", "d"], ["d/big.dft.bmp", "d/big.view.png"]),
    ("PNG spectrum", ["big.bmp", "-o", "d/spec.png"], ["d/spec.png"]),
    # The library's outputs beside the engine's, the TIFF's own writer among them.
    ("library outputs", ["big.bmp", "-o", "d/x.npy", "-o", "d/v.png", "-o", "d/m.tif", "-o", "d/p.csv"],
     ["d/v.png", "d/x.npy", "d/m.tif", "d/p.csv", "d/p.svg"]),
    ("windowed view", ["big.bmp", "--window", "hann", "--view", "standard", "-o", "d/w.png"], ["d/w.png"]),
    ("bandpass", ["big.bmp", "--bandpass", "2:50", "-o", "d/f.png"], ["d/f.png"]),
]


def loop(s, sig, what, args, outputs, want, seconds):
    tally = {}
    left = 0
    rng = random.Random(int(sig))
    for run in range(RUNS[sig]):
        # Every other run replaces outputs, the rest make new ones.
        old = b"old" if run % 2 == 0 else None
        for o in outputs:
            if old:
                s.put(o, old)
            elif os.path.exists(s.path(o)):
                os.remove(s.path(o))
        p = s.start(args)
        time.sleep(rng.uniform(0, seconds * 1.2))
        p.send_signal(sig)
        status = p.wait()
        err = p.stderr.read().decode()
        got = [s.read(o) if os.path.exists(s.path(o)) else None for o in outputs]
        tally[status] = tally.get(status, 0) + 1
        name = f"{what}, {signal.Signals(sig).name}"
        if sig == signal.SIGKILL:
            check(all(g in (old, w) for g, w in zip(got, want)), f"{name}: a partial output")
            for t in s.temporaries("d"):
                os.remove(s.path("d", t))
                left += 1
            continue
        if status == 0:
            check(got == want, f"{name}: status 0 without every output whole")
        elif status == 128 + sig:
            check(got == [old] * len(outputs), f"{name}: status {status} but an output was replaced")
            # Stopped in its work, or before it began.
            said = " left as " if old else " not made"
            check(err.count("\n") == 1 and (said in err or err.endswith(" not done\n"))
                  and not (old is None and " left as " in err), f"{name}: message {err!r}")
        else:
            # Before the handlers are in place the signal's default ends it.
            check(status == -sig and got == [old] * len(outputs), f"{name}: status {status}: {err}")
        check(s.temporaries("d") == [], f"{name}: a temporary file was left")
    print(f"{what}, {signal.Signals(sig).name}: statuses {tally}" +
          (f", {left} temporary files left by SIGKILL" if sig == signal.SIGKILL else ""), flush=True)


with Scratch() as s:
    write_bmp(s.path("big.bmp"), 768, 768)
    os.mkdir(s.path("d"))
    for what, args, outputs in JOBS:
        start = time.monotonic()
        r = s.run(args)
        seconds = time.monotonic() - start
        assert r.returncode == 0, r.stderr
        want = [s.read(o) for o in outputs]
        for sig in RUNS:
            loop(s, sig, what, args, outputs, want, seconds)
done()
