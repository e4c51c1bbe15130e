#!/usr/bin/env python3
"""Every kind of output kelvane-dft writes, through one table: links planted at
plausible temporary names are not followed, two and eight writers of one
target each leave a whole file, a full disk and a read-only folder fail with
status 73 and leave the old file, a folder that takes no file is found before
the input is read; a replaced file keeps its mode and owner, and its bytes
are on the disk before the rename; an output that is an input is refused
before any work; standard output takes a picture and its failures count,
each said once.
Usage: output_safety_test.py KELVANE_DFT"""
import os
import re
import shutil
import subprocess
import threading

from cli_support import DFT, Scratch, check, done, mount_tmpfs, write_bmp

# name, the arguments (OUT: the target's path), the target's name.
KINDS = [
    ("spectrum as BMP", ["in.bmp", "-o", "OUT"], "out.bmp"),
    ("spectrum as PNG", ["in.bmp", "-o", "OUT"], "out.png"),
    ("usual view as PNG", ["in.bmp", "--view", "standard", "-o", "OUT"], "out.png"),
    ("usual view as BMP", ["in.bmp", "--view", "standard", "-o", "OUT"], "out.bmp"),
    ("--out-dir spectrum", ["in.bmp", "--view", "both", "--out-dir", "OUT"], "in.dft.bmp"),
    ("--out-dir view", ["in.bmp", "--view", "both", "--out-dir", "OUT"], "in.view.png"),
    ("default name", ["in.bmp"], "dft.bmp"),
    ("sample as BMP", ["--sample", "OUT"], "out.bmp"),
    ("sample as PNG", ["--sample", "OUT"], "out.png"),
    # The library's outputs.
    ("complex spectrum", ["in.bmp", "-o", "OUT"], "out.npy"),
    ("magnitudes as TIFF", ["in.bmp", "-o", "OUT"], "out.tif"),
    ("radial profile", ["in.bmp", "-o", "OUT"], "out.csv"),  # its plot, titled by the input's path, beside it
    ("--out-dir complex spectrum", ["in.bmp", "--view", "standard", "--out-dir", "OUT", "--also", "npy,tif"],
     "in.spectrum.npy"),
    ("phase", ["in.bmp", "--view", "phase", "-o", "OUT"], "out.png"),
    ("windowed view", ["in.bmp", "--window", "hann", "--view", "standard", "-o", "OUT"], "out.png"),
    ("bandpass", ["in.bmp", "--bandpass", "2:20", "-o", "OUT"], "out.bmp"),
]


def args_for(kind, folder, picture="in.bmp"):
    """The arguments of a run in `folder` (as its working folder too)."""
    _, args, name = kind
    out = folder if "--out-dir" in args else os.path.join(folder, name)
    return [out if a == "OUT" else os.path.abspath(picture) if a == "in.bmp" else a for a in args]


def target(kind, folder):
    return os.path.join(folder, kind[2])


def prepare(s, side=64):
    write_bmp(s.path("in.bmp"), side, side)


def reference(kind, side=64):
    """The bytes a lone, undisturbed run writes."""
    with Scratch() as s:
        prepare(s, side)
        r = s.run(args_for(kind, s.dir, s.path("in.bmp")))
        assert r.returncode == 0, r.stderr
        return s.read(target(kind, s.dir))


def planted_links(kind, want):
    with Scratch() as s:
        prepare(s)
        t = target(kind, s.dir)
        s.put("precious", b"precious")
        os.makedirs(os.path.dirname(t), exist_ok=True)
        base = os.path.basename(t)
        names = [base + ".tmp", base + "~", "." + base + ".tmp", base + ".0000000000000000.tmp"]
        for n in names:
            os.symlink(s.path("precious"), os.path.join(os.path.dirname(t), n))
        r = s.run(args_for(kind, s.dir, s.path("in.bmp")))
        check(r.returncode == 0, f"{kind[0]}: planted links: status {r.returncode} {r.stderr}")
        check(s.read("precious") == b"precious", f"{kind[0]}: a planted link was followed")
        check(all(os.path.islink(os.path.join(os.path.dirname(t), n)) for n in names),
              f"{kind[0]}: a planted link was replaced")
        check(s.read(t) == want, f"{kind[0]}: planted links: the output is not whole")


def writers_at_once(kind, want, count):
    with Scratch() as s:
        prepare(s)
        for _ in range(3):
            procs = [s.start(args_for(kind, s.dir, s.path("in.bmp"))) for _ in range(count)]
            statuses = [(p.wait(), p.stderr.read()) for p in procs]
            check(all(st == 0 for st, _ in statuses), f"{kind[0]}: {count} writers: {statuses}")
            check(s.read(target(kind, s.dir)) == want, f"{kind[0]}: {count} writers: the output is not whole")
            check(s.temporaries(os.path.dirname(target(kind, s.dir))) == [],
                  f"{kind[0]}: {count} writers: a temporary file was left")


def unwritable(kind, what, side, size, read_only, reason, damaged=False):
    """A folder too small for the output (every output of a 256 x 256 picture
    takes more than the page that the old file leaves of 8 KiB), or a read-only one: status 73, one line, the old
    file kept and no temporary file left. A damaged input shows that the
    folder was tried first: the output's refusal, not the input's."""
    with Scratch() as s:
        prepare(s, side)
        if damaged:
            s.put("in.bmp", s.read("in.bmp")[:40])
        folder = s.path("small")
        if not mount_tmpfs(folder, f"size={size}"):
            print(f"skipped: {kind[0]}: {what} (no tmpfs can be mounted here)")
            return
        t = target(kind, folder)
        os.makedirs(os.path.dirname(t), exist_ok=True)
        with open(t, "wb") as f:
            f.write(b"old")
        if read_only:
            subprocess.run(["mount", "-o", "remount,ro", folder], check=True)
        r = s.run(args_for(kind, folder, s.path("in.bmp")), cwd=folder)
        err = r.stderr.decode()
        check(r.returncode == 73 and reason in err and err.count("\n") == 1,
              f"{kind[0]}: {what}: status {r.returncode}: {err}")
        check(s.read(t) == b"old", f"{kind[0]}: {what}: the old output was lost")
        check(s.temporaries(os.path.dirname(t)) == [], f"{kind[0]}: {what}: a temporary file was left")


def missing_folder(kind):
    """-o into a folder that does not exist: refused before the input is read
    (it is damaged here, and the output's refusal is the one given)."""
    if "-o" not in kind[1]:
        return
    with Scratch() as s:
        s.put("in.bmp", b"BM" + bytes(38))
        t = target(kind, s.path("missing"))
        r = s.run(args_for(kind, s.path("missing"), s.path("in.bmp")))
        err = r.stderr.decode()
        check(r.returncode == 73 and err == f"kelvane-dft: {t}: Cannot create file: No such file or directory\n",
              f"{kind[0]}: missing folder: status {r.returncode}: {err}")


def replaced_file(kind, want):
    """A replaced output keeps its mode, and its owner and group (given away by
    root only); it is a new file, so that another hard link of the old one
    keeps the old bytes."""
    with Scratch() as s:
        prepare(s)
        t = target(kind, s.dir)
        os.makedirs(os.path.dirname(t), exist_ok=True)
        s.put(t, b"old")
        os.chmod(t, 0o640)
        owner = (65534, 65534) if os.geteuid() == 0 else (os.getuid(), os.getgid())
        os.chown(t, *owner)
        os.link(t, s.path("other link"))
        r = s.run(args_for(kind, s.dir, s.path("in.bmp")))
        check(r.returncode == 0, f"{kind[0]}: replacing: status {r.returncode} {r.stderr}")
        st = os.stat(t)
        check(s.read(t) == want and oct(st.st_mode & 0o7777) == oct(0o640) and (st.st_uid, st.st_gid) == owner,
              f"{kind[0]}: replacing: mode {oct(st.st_mode & 0o7777)}, owner {st.st_uid}:{st.st_gid}")
        check(s.read("other link") == b"old", f"{kind[0]}: replacing: the other hard link changed")


def flushed_before_rename(kind):
    """The new file's bytes reach the disk before the rename, and the rename
    after it, so that a power cut leaves the old file or the whole new one:
    seen in the system calls."""
    strace = shutil.which("strace")
    if not strace:
        print(f"skipped: {kind[0]}: flushing (no strace)")
        return
    with Scratch() as s:
        prepare(s)
        t = target(kind, s.dir)
        log = s.path("calls")
        # The leak checker of a sanitizer build cannot work under a tracer.
        env = dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0")
        r = subprocess.run([strace, "-f", "-qq", "-o", log, "-e", "trace=openat,fsync,fdatasync,rename,renameat,renameat2",
                            DFT] + args_for(kind, s.dir, s.path("in.bmp")), cwd=s.dir, capture_output=True, env=env)
        check(r.returncode == 0, f"{kind[0]}: under strace: {r.stderr}")
        calls = [line.split(None, 1)[1] for line in open(log).read().splitlines()]
        base = os.path.basename(t)
        renames = [(i, c) for i, c in enumerate(calls) if re.match(r'rename\w*\(.*"(.*/)?' + re.escape(base) + r'"', c)
                   and c.rstrip().endswith(" = 0")]
        if not check(len(renames) == 1, f"{kind[0]}: {len(renames)} renames over the target seen"):
            return
        at, rename = renames[0]
        temp = re.search(r'"([^"]*\.tmp)"', rename).group(1)
        opened = [(i, m.group(1)) for i, c in enumerate(calls[:at])
                  if (m := re.match(r'openat\(.*"' + re.escape(temp) + r'", .*O_CREAT.* = (\d+)$', c))]
        if not check(len(opened) == 1, f"{kind[0]}: the temporary file's opening not seen"):
            return
        start, fd = opened[0]
        before = [c for c in calls[start:at] if re.match(rf"f(data)?sync\({fd}\) += 0", c)]
        # After it: a folder opened and flushed.
        folder = [m.group(1) for c in calls[at:] if (m := re.match(r'openat\(.*O_DIRECTORY.* = (\d+)$', c))]
        after = [c for c in calls[at:] if folder and re.match(rf"fsync\({folder[0]}\) += 0", c)]
        check(before and after, f"{kind[0]}: not flushed: {len(before)} before the rename, {len(after)} after")


def writer_table():
    for kind in KINDS:
        want = reference(kind)
        planted_links(kind, want)
        writers_at_once(kind, want, 2)
        writers_at_once(kind, want, 8)
        unwritable(kind, "full disk", 256, "8k", False, "No space left on device")
        unwritable(kind, "read-only folder", 64, "1m", True, "Read-only file system")
        unwritable(kind, "read-only folder, a damaged input", 64, "1m", True, "Read-only file system", damaged=True)
        missing_folder(kind)
        replaced_file(kind, want)
        flushed_before_rename(kind)
    # A BMP that fills the folder after its first 4 MiB were sent on to the disk.
    unwritable(KINDS[0], "full disk past the first flushed part", 1280, "4600k", False, "No space left on device")


def self_overwrite():
    """An output that is an input file, however it is spelt: refused with
    status 64 before any work, the input left as it was."""
    cases = [
        ("-o names the input", ["a.bmp", "-o", "a.bmp"]),
        ("another spelling", ["a.bmp", "-o", "./sub/../a.bmp"]),
        ("a hard link", ["a.bmp", "-o", "hard.bmp"]),
        ("a symbolic link", ["a.bmp", "-o", "soft.bmp"]),
        ("the default name", ["dft.bmp"]),
        ("the usual view's default name", ["view.png", "--view", "standard"]),
        ("within a batch", ["x.bmp", "x.dft.bmp", "--out-dir", "."]),
        ("standard input", ["-", "-o", "a.bmp"]),
    ]
    for what, args in cases:
        with Scratch() as s:
            os.mkdir(s.path("sub"))
            for n in ("a.bmp", "dft.bmp", "x.bmp", "x.dft.bmp"):
                write_bmp(s.path(n), 8, 8)
            write_bmp(s.path("view.png"), 8, 8)  # the kind of file matters not: the check comes first
            os.link(s.path("a.bmp"), s.path("hard.bmp"))
            os.symlink("a.bmp", s.path("soft.bmp"))
            before = {n: s.read(n) for n in os.listdir(s.dir) if os.path.isfile(s.path(n))}
            with open(s.path("a.bmp"), "rb") as stdin:
                r = s.run(args, stdin=stdin)
            err = r.stderr.decode()
            check(r.returncode == 64 and "its output would replace it" in err and err.count("\n") == 1,
                  f"self-overwrite, {what}: status {r.returncode}: {err}")
            after = {n: s.read(n) for n in before}
            check(after == before, f"self-overwrite, {what}: a file changed")


def standard_output():
    with Scratch() as s:
        write_bmp(s.path("in.bmp"), 16, 16)
        for args, name in ((["in.bmp", "-o", "f.bmp"], "f.bmp"), (["in.bmp", "--view", "standard", "-o", "f.png"],
                                                                  "f.png"), (["--sample", "f.bmp"], "f.bmp")):
            r = s.run(args)
            check(r.returncode == 0, f"stdout: {args}: {r.stderr}")
            piped = s.run(args[:-1] + ["-"])
            check(piped.returncode == 0 and piped.stdout == s.read(name),
                  f"stdout: {args}: -o - gives other bytes than the file")
            check(piped.stderr.decode().count("\n") == 1, f"stdout: {args}: the result line belongs on stderr")
            # Each failure said once, as it is.
            for what, out, reason in (("picture", "-", b"No space left on device"),
                                      ("result line", args[-1], b"No space left on device")):
                with open("/dev/full", "wb") as full:
                    r = s.run(args[:-1] + [out], stdout=full)
                check(r.returncode == 74 and r.stderr.count(b"\n") == 1 and b"standard output" in r.stderr
                      and reason in r.stderr, f"stdout: {what} to /dev/full: status {r.returncode}: {r.stderr}")
                r = subprocess.run([DFT] + args[:-1] + [out], cwd=s.dir, stderr=subprocess.PIPE,
                                   preexec_fn=lambda: os.close(1))
                check(r.returncode == 74 and r.stderr.count(b"\n") == 1 and b"Bad file descriptor" in r.stderr,
                      f"stdout: {what} to a closed stdout: status {r.returncode}: {r.stderr}")
        # A terminal takes no picture.
        master, slave = os.openpty()
        r = subprocess.run([DFT, "in.bmp", "-o", "-"], cwd=s.dir, stdout=slave,
                           stderr=subprocess.PIPE)
        os.close(master)
        os.close(slave)
        check(r.returncode == 64 and b"terminal" in r.stderr, f"stdout: -o - on a terminal: {r.stderr}")


def out_dir_faults():
    """--out-dir that cannot be made or examined: one line, status 73, no abort."""
    with Scratch() as s:
        write_bmp(s.path("in.bmp"), 8, 8)
        os.symlink("loop2", s.path("loop1"))
        os.symlink("loop1", s.path("loop2"))
        s.put("file", b"x")
        cases = [("a loop of links", "loop1/out"), ("a name too long", "n" * 300), ("under a file", "file/out")]
        for what, folder in cases:
            r = s.run(["in.bmp", "--out-dir", folder])
            err = r.stderr.decode()
            check(r.returncode == 73 and err.count("\n") == 1 and "cannot make the folder" in err,
                  f"--out-dir {what}: status {r.returncode}: {err}")
        # A folder that cannot be examined: root examines every folder, so as nobody.
        setpriv = shutil.which("setpriv")
        if os.geteuid() == 0 and setpriv:
            os.chmod(s.dir, 0o755)
            os.chmod(s.path("in.bmp"), 0o644)
            os.mkdir(s.path("locked"), 0o000)
            r = subprocess.run([setpriv, "--reuid=65534", "--regid=65534", "--clear-groups", DFT, "in.bmp",
                                "--out-dir", "locked/out"], cwd=s.dir, capture_output=True)
            err = r.stderr.decode()
            check(r.returncode == 73 and err.count("\n") == 1 and "Permission denied" in err,
                  f"--out-dir that cannot be examined: status {r.returncode}: {err}")
        else:
            print("skipped: --out-dir that cannot be examined (needs root and setpriv)")


writer_table()
self_overwrite()
standard_output()
out_dir_faults()
done()
