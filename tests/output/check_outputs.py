#!/usr/bin/env python3
"""plughost's output rules, run against the real plug-in: whatever fails, nothing but a complete new
file ever takes a target's place, nothing plughost did not create is removed, and nothing is left
behind in the target's folder or the temporary folder.

Groups (one CTest test each):
  streams   outputs that are not regular files written as the rows come: standard output with no
            usable temporary folder, a reader that goes away, a failure after bytes went out, a
            FIFO's reader released by a failing command, an interlaced picture held in a file
  protected write-protected targets, hard-linked targets, names of up to 255 bytes, several
            outputs of which a later one fails
  targets   each failure point of a save and of an open (a plug-in failure at each phase, a cancel,
            a full disk through the file-size limit) against each kind of target (a new name, an
            existing file, the input itself, a symbolic link to an existing file, a FIFO, "-"):
            the target afterwards, the folder's other files, the exit status; a save and an open
            under the user's own file-size limit, and a save whose write limit cannot be set
  signals   SIGINT, SIGTERM and SIGHUP delivered to a running save and open: the target untouched,
            nothing left, plughost ended by the signal (130 from a shell for SIGINT); and delivered
            where plughost waits (a pipe, a FIFO, the dialog at a terminal): ended at once
  inputs    standard input, /dev/stdin, a named pipe and process substitution as inputs of open,
            save and info, and the bound on how much of a stream is read
  folders   an output folder that cannot take a new file, and an output that is a folder
  broken    a table of broken files and the words plughost finds for each
  batch     save and open of many files into a folder with a failing file among them
  pool      the batch's workers: one dying by a signal, a signal to plughost alone, JSON order
  cli       --version, --help, unknown commands, --plugin on either side, info and about
  descriptors, space, placed, identity, moved, links, abandoned: the corners in corners.py

Usage: PYTHONPATH=testing check_outputs.py GROUP --plughost PATH
"""

import argparse
import json
import os
import resource
import shutil
import signal
import stat
import struct
import subprocess
import sys
import time
import zlib

from harness.files import patterned_ppm, ppm, read, run_on_terminal, write
from harness.pngwriter import CHANNELS, SIGNATURE, chunk, ihdr
from harness.runner import Runner
from harness.tally import run_groups
from corners import (check_abandoned, check_descriptors, check_identity, check_links,
                     check_moved, check_placed, check_space)
from pool import check_pool
from stream_inputs import check_signal_waits, check_stream_inputs


def png(w, h, colour_type=2, depth=8, extra=b"", idat=None, rows=None):
    channels = CHANNELS.get(colour_type, 3)
    if idat is None:
        row_bytes = (w * channels * depth + 7) // 8
        raw = b"".join(b"\x00" + bytes((x * 7 + y * 3) % 256 for x in range(row_bytes)) for y in range(h))
        idat = zlib.compress(raw)
    return (SIGNATURE + chunk(b"IHDR", ihdr(w, h, depth, colour_type)) +
            extra + chunk(b"IDAT", idat) + chunk(b"IEND", b""))


class OutputRunner(Runner):
    """plughost with its temporary folder inside the scratch folder, so that leftovers show; its
    standard error comes back as text, its standard output as the bytes it wrote."""

    def __init__(self, plughost):
        super().__init__(plughost, prefix="plughost-outputs-")
        # plughost's own temporary files (for "-" and FIFOs) go here, so that leftovers show.
        self.tmp = os.path.join(self.root, "tmp")
        os.mkdir(self.tmp)
        self.env = dict(os.environ, TMPDIR=self.tmp)

    def run(self, args, stdin=None, timeout=120):
        code, out, err = super().run(args, input=stdin, timeout=timeout)
        return code, out, err.decode(errors="replace")

    def leftovers(self):
        return sorted(os.listdir(self.tmp))


# ---------------------------------------------------------------------------------------------------
# targets

OLD = b"the only copy of someone's picture"

# (label, command, failure options, exit status); None: the command succeeds.
SAVE_POINTS = [
    ("success", [], 0),
    ("options start fails (scripting)", ["--fail-scripting", "1", "--filter", "up"], 1),
    ("write start fails (a seek)", ["--fail-seek", "1"], 1),
    ("cancel during the rows", ["--cancel-after-rows", "5"], 1),
    ("write finish fails (a seek)", ["--fail-seek", "3"], 1),
    # An output that cannot be written is a host error (3), as it is for open.
    ("full disk in the header", ["--fail-write-after", "20"], 3),
    ("full disk in the image data", ["--fail-write-after", "300"], 3),
]
OPEN_POINTS = [
    ("success", [], 0),
    ("read start fails (a read)", ["--fail-read", "1"], 1),
    ("read start fails (a buffer)", ["--fail-buffer", "1"], 1),
    ("the image data breaks off", "truncated", 1),
]
KINDS = ["new", "existing", "input", "symlink", "fifo", "stdout"]


class Target:
    """One target of a kind, made ready in `folder`; `after` answers what went wrong with it."""

    def __init__(self, kind, folder, input_path):
        self.kind, self.folder, self.input = kind, folder, input_path
        self.reader = None
        self.read_back = b""
        if kind == "new":
            self.path = os.path.join(folder, "out")
        elif kind == "existing":
            self.path = os.path.join(folder, "out")
            write(self.path, OLD)
            os.chmod(self.path, 0o640)
        elif kind == "input":
            self.path = input_path
        elif kind == "symlink":
            write(os.path.join(folder, "real"), OLD)
            self.path = os.path.join(folder, "out")
            os.symlink("real", self.path)
        elif kind == "fifo":
            self.path = os.path.join(folder, "out")
            os.mkfifo(self.path)
            # A reader that waits for a writer without blocking plughost's open of the FIFO.
            self.fd = os.open(self.path, os.O_RDONLY | os.O_NONBLOCK)
        else:
            self.path = "-"
        self.before = sorted(os.listdir(folder))

    def after(self, ok, stdout, expected):
        faults = []
        if self.kind == "fifo":
            data = b""
            try:
                while True:
                    piece = os.read(self.fd, 65536)
                    if not piece:
                        break
                    data += piece
            except BlockingIOError:
                pass
            os.close(self.fd)
            if not stat.S_ISFIFO(os.lstat(self.path).st_mode):
                faults.append("the FIFO is gone or replaced")
            if data != (expected if ok else b""):
                faults.append("the FIFO got %d bytes, expected %d" % (len(data), len(expected) if ok else 0))
        elif self.kind == "stdout":
            if stdout != (expected if ok else b""):
                faults.append("stdout has %d bytes, expected %d" % (len(stdout), len(expected) if ok else 0))
        elif self.kind == "input":
            if read(self.input) != self.input_bytes:
                faults.append("the input was changed")
        else:
            real = os.path.join(self.folder, "real") if self.kind == "symlink" else self.path
            if self.kind == "symlink" and not os.path.islink(self.path):
                faults.append("the symbolic link is gone")
            want = expected if ok else (None if self.kind == "new" else OLD)
            have = read(real) if os.path.exists(real) else None
            if have != want:
                faults.append("the target holds %s, expected %s" % (
                    "nothing" if have is None else "%d bytes" % len(have),
                    "nothing" if want is None else "%d bytes" % len(want)))
            if ok and self.kind == "existing" and stat.S_IMODE(os.stat(real).st_mode) != 0o640:
                faults.append("the replaced file's mode %o was not kept" % stat.S_IMODE(os.stat(real).st_mode))
            mask = os.umask(0)
            os.umask(mask)
            if ok and self.kind == "new" and stat.S_IMODE(os.stat(real).st_mode) != 0o666 & ~mask:
                faults.append("a new file's mode %o, not %o from the umask" % (
                    stat.S_IMODE(os.stat(real).st_mode), 0o666 & ~mask))
        now = sorted(os.listdir(self.folder))
        if self.kind == "new" and ok:
            now = [n for n in now if n != "out"]
        if now != self.before:
            faults.append("the folder held %r, now %r" % (self.before, now))
        return faults


def check_targets(runner, checks):
    picture = patterned_ppm(40, 30)
    source = runner.folder("source")
    reference = os.path.join(source, "reference.png")
    write(os.path.join(source, "in.ppm"), picture)
    code, _, err = runner.run(["save", os.path.join(source, "in.ppm"), reference])
    if code != 0:
        checks.check("the reference save", ["exit %d: %s" % (code, err)])
        return
    saved = read(reference)
    code, _, _ = runner.run(["open", reference, "-o", os.path.join(source, "reference.pam")])
    pam = read(os.path.join(source, "reference.pam"))
    truncated = saved[:len(saved) - 40]

    cases = [("save", p) for p in SAVE_POINTS] + [("open", p) for p in OPEN_POINTS]
    for command, (label, options, status) in cases:
        faults = []
        for kind in KINDS:
            folder = runner.folder("case")
            input_path = os.path.join(folder, "in.ppm" if command == "save" else "in.png")
            write(input_path, picture if command == "save" else (truncated if options == "truncated" else saved))
            target = Target(kind, folder, input_path)
            target.input_bytes = read(input_path)
            extra = [] if options == "truncated" else options
            if command == "save":
                args = ["save", input_path, target.path] + extra
            else:
                args = ["open", input_path, "-o", target.path] + extra
            code, stdout, err = runner.run(args)
            want_status = 2 if kind == "input" else status
            ok = want_status == 0
            expected = saved if command == "save" else pam
            if code != want_status:
                faults.append("%s: exit %d, expected %d (%s)" % (kind, code, want_status, err.strip()[-200:]))
            for f in target.after(ok, stdout, expected):
                faults.append("%s: %s" % (kind, f))
            if kind != "stdout" and stdout:
                faults.append("%s: %d bytes on stdout" % (kind, len(stdout)))
            if not ok and kind == "input" and "is the same file as the input" not in err:
                faults.append("input: stderr does not say it is the same file: %r" % err)
            if runner.leftovers():
                faults.append("%s: left in the temporary folder: %r" % (kind, runner.leftovers()))
                for name in runner.leftovers():
                    os.unlink(os.path.join(runner.tmp, name))
        checks.check("%s, %s: every kind of target" % (command, label), faults)

    # All three outputs of an open at once: none takes its place unless the whole open succeeded.
    # The first read of image data fails: the whole of this small file's image data may come in one.
    for options, ok in ((["--fail-read", "1"], False), ([], True)):
        folder = runner.folder("case")
        input_path = os.path.join(folder, "in.png")
        write(input_path, saved)
        outs = [os.path.join(folder, n) for n in ("rows.raw", "tables.pal", "picture.pam")]
        for path in outs:
            write(path, OLD)
        code, _, err = runner.run(["open", input_path, "--raw", outs[0], "--palette", outs[1], "-o", outs[2]] + options)
        faults = [] if code == (0 if ok else 1) else ["exit %d: %s" % (code, err)]
        for path in outs:
            if (read(path) == OLD) == ok:
                faults.append("%s %s" % (os.path.basename(path), "was not replaced" if ok else "was changed"))
        if ok and read(outs[2]) != pam:
            faults.append("the PAM picture differs from the reference")
        if sorted(os.listdir(folder)) != ["in.png", "picture.pam", "rows.raw", "tables.pal"]:
            faults.append("the folder holds %r" % sorted(os.listdir(folder)))
        checks.check("open with --raw, --palette and -o onto existing files: %s" % ("success" if ok else "a failure"),
                     faults)

    # The same file through another name (a hard link), and "-" as input read from a pipe.
    folder = runner.folder("case")
    input_path = os.path.join(folder, "in.png")
    write(input_path, saved)
    os.link(input_path, os.path.join(folder, "other.png"))
    code, _, err = runner.run(["save", input_path, os.path.join(folder, "other.png")])
    checks.check("a hard link to the input is the input", [] if code == 2 and read(input_path) == saved else
                 ["exit %d, %r" % (code, err)])
    # The user's own file-size limit (ulimit -f), with SIGXFSZ at its default as a shell leaves it:
    # the write past it fails, plughost says why and cleans up, rather than being ended half-way.
    def limited():
        resource.setrlimit(resource.RLIMIT_FSIZE, (200, resource.getrlimit(resource.RLIMIT_FSIZE)[1]))
        signal.signal(signal.SIGXFSZ, signal.SIG_DFL)

    # The save's writes are the plug-in's, the open's plughost's own: an output that cannot be
    # written is status 3 for both.
    for command, status in (("save", 3), ("open", 3)):
        folder = runner.folder("case")
        input_path = os.path.join(folder, "in.ppm" if command == "save" else "in.png")
        write(input_path, picture if command == "save" else saved)
        target = os.path.join(folder, "out")
        write(target, OLD)
        args = ["save", input_path, target] if command == "save" else ["open", input_path, "-o", target]
        done = subprocess.run([runner.plughost] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              env=runner.env, preexec_fn=limited, timeout=120)
        err = done.stderr.decode(errors="replace")
        faults = [] if done.returncode == status else ["exit %d: %s" % (done.returncode, err.strip()[-200:])]
        if "larger than allowed" not in err:
            faults.append("stderr does not say why: %r" % err)
        if read(target) != OLD:
            faults.append("the file that was there was changed")
        if sorted(os.listdir(folder)) != sorted([os.path.basename(input_path), "out"]):
            faults.append("the folder holds %r" % sorted(os.listdir(folder)))
        checks.check("%s under a file-size limit fails, says why and leaves the file that was there" % command,
                     faults)

    # A write limit the system will not grant (above the hard file-size limit) ends the save before
    # the write family, after the temporary file was made: that file goes too.
    def hard_limited():
        resource.setrlimit(resource.RLIMIT_FSIZE, (200, 200))

    folder = runner.folder("case")
    input_path = os.path.join(folder, "in.ppm")
    write(input_path, picture)
    target = os.path.join(folder, "out")
    write(target, OLD)
    done = subprocess.run([runner.plughost, "save", input_path, target, "--fail-write-after", "100000"],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=runner.env, preexec_fn=hard_limited,
                          timeout=120)
    err = done.stderr.decode(errors="replace")
    faults = [] if done.returncode == 3 else ["exit %d: %s" % (done.returncode, err.strip()[-200:])]
    if "the file-size limit cannot be raised to 100000 bytes" not in err:
        faults.append("stderr does not say why: %r" % err)
    if read(target) != OLD:
        faults.append("the file that was there was changed")
    if sorted(os.listdir(folder)) != ["in.ppm", "out"]:
        faults.append("the folder holds %r" % sorted(os.listdir(folder)))
    checks.check("a save whose write limit cannot be set leaves neither a changed target nor its temporary file",
                 faults)

    code, stdout, err = runner.run(["save", "-", "-"], stdin=picture)
    checks.check("save - - reads a pipe and writes the file to stdout", [] if code == 0 and stdout == saved and
                 not runner.leftovers() else ["exit %d, %d bytes, left %r: %s" % (code, len(stdout),
                                                                                runner.leftovers(), err)])
    code, stdout, err = runner.run(["open", "-", "-o", "-", "--json"], stdin=saved)
    checks.check("--json with an output on stdout is a usage error", [] if code == 2 and not stdout else
                 ["exit %d, %r" % (code, err)])
    code, stdout, err = runner.run(["save", input_path, os.path.join(folder, "b.png")])
    checks.check("the save's summary goes to stderr in words, stdout stays empty",
                 [] if code == 0 and not stdout and err.startswith("plughost: saved %s (40 × 30 RGB, " %
                                                                   os.path.join(folder, "b.png")) and
                 "no interlacing" in err else ["exit %d, stdout %r, stderr %r" % (code, stdout, err)])


# ---------------------------------------------------------------------------------------------------
# streams

NO_TMPDIR = "/nonexistent/plughost-no-such-folder"


def noise_png(runner, folder, name, width, height, extra=()):
    """A PNG of noise (which does not compress), saved by plughost itself."""
    ppm_path = os.path.join(folder, name + ".ppm")
    write(ppm_path, ppm(width, height, os.urandom(width * height * 3)))
    path = os.path.join(folder, name)
    code, _, err = runner.run(["save", ppm_path, path, "--filter", "none"] + list(extra))
    os.unlink(ppm_path)
    return path if code == 0 else None


def check_streams(runner, checks):
    folder = runner.folder("streams")
    # (name, width, height, colour type, bit depth, extra chunks): every kind of non-interlaced
    # picture the host takes.
    palette = chunk(b"PLTE", bytes(range(48)))
    pictures = [
        ("gray1", 37, 9, 0, 1, b""), ("gray4", 20, 5, 0, 4, b""), ("gray8", 33, 17, 0, 8, b""),
        ("gray16", 9, 8, 0, 16, b""), ("graya8", 12, 7, 4, 8, b""), ("rgb8", 40, 30, 2, 8, b""),
        ("rgb16", 11, 6, 2, 16, b""), ("rgba8", 25, 13, 6, 8, b""), ("index4", 21, 5, 3, 4, palette),
        ("index8", 17, 9, 3, 8, palette),
    ]
    for name, w, h, colour_type, depth, extra in pictures:
        path = os.path.join(folder, name + ".png")
        if colour_type == 3:
            row_bytes = (w * depth + 7) // 8
            raw = b"".join(b"\x00" + bytes((x * 5 + y) % 256 & (0xFF if depth == 8 else 0xFF) for x in range(row_bytes))
                           for y in range(h))
            # Indices beyond the 16 entries of the palette are not what this check is about.
            raw = bytes(b & 0x33 if depth == 4 else b % 16 for b in raw)
            write(path, png(w, h, colour_type, depth, extra=extra, idat=zlib.compress(raw)))
        else:
            write(path, png(w, h, colour_type, depth, extra=extra))
        faults = []
        for flag, suffix in (("-o", ".pam"), ("--raw", ".raw")):
            reference = os.path.join(folder, name + suffix)
            code, _, err = runner.run(["open", path, flag, reference])
            if code != 0:
                faults.append("%s to a file: exit %d (%s)" % (flag, code, err.strip()))
                continue
            env = dict(runner.env, TMPDIR=NO_TMPDIR)
            done = subprocess.run([runner.plughost, "open", path, flag, "-"], stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, env=env, timeout=60)
            if done.returncode != 0 or done.stdout != read(reference):
                faults.append("%s - with no temporary folder: exit %d, %d bytes against %d (%s)" % (
                    flag, done.returncode, len(done.stdout), len(read(reference)), done.stderr.decode().strip()))
        checks.check("with no usable temporary folder, open %s to standard output gives the file's bytes" % name,
                     faults)

    # Rows go out as they come: the reader has the first bytes while plughost is still at work,
    # held up by the full pipe, and nothing of the picture lies in the temporary folder meanwhile.
    big = noise_png(runner, folder, "noise.png", 1500, 1000)
    faults = []
    program = subprocess.Popen([runner.plughost, "open", big, "-o", "-"], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, env=runner.env)
    first = program.stdout.read(4096)
    time.sleep(0.2)
    if program.poll() is not None:
        faults.append("plughost had ended before its reader read more than 4 KiB")
    if runner.leftovers():
        faults.append("in the temporary folder while it writes: %r" % runner.leftovers())
    rest = program.stdout.read()
    program.wait(timeout=60)
    whole = first + rest
    if program.returncode != 0 or not whole.startswith(b"P7\nWIDTH 1500\nHEIGHT 1000\n") or \
            len(whole) != len(b"P7\nWIDTH 1500\nHEIGHT 1000\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n") + 4500000:
        faults.append("exit %d, %d bytes" % (program.returncode, len(whole)))
    checks.check("a PAM picture to a pipe streams: the reader has its first rows before the end", faults)

    # A failure after bytes went out: a short stream, a failing status and words that say so.
    full = read(big)
    cut = os.path.join(folder, "cut.png")
    write(cut, full[:len(full) // 2])
    reference = os.path.join(folder, "noise.pam")
    runner.run(["open", big, "-o", reference])
    whole = read(reference)
    faults = []
    code, stdout, err = runner.run(["open", cut, "-o", "-"])
    if code != 1 or not stdout or not whole.startswith(stdout) or len(stdout) >= len(whole):
        faults.append("stdout: exit %d, %d bytes (a prefix: %s)" % (code, len(stdout), whole.startswith(stdout)))
    if "standard output is incomplete: %d bytes had gone out" % len(stdout) not in err:
        faults.append("stderr does not say standard output is incomplete: %r" % err)
    fifo = os.path.join(folder, "fifo")
    os.mkfifo(fifo)
    # The reader keeps what it reads in a file, so that it never waits on a pipe of its own.
    caught = os.path.join(folder, "caught")
    with open(caught, "wb") as sink:
        reader = subprocess.Popen(["cat", fifo], stdout=sink)
    code, _, err = runner.run(["open", cut, "--raw", fifo])
    reader.wait(timeout=30)
    got = read(caught)
    rows = read(os.path.join(folder, "noise.raw")) if os.path.exists(os.path.join(folder, "noise.raw")) else None
    if rows is None:
        runner.run(["open", big, "--raw", os.path.join(folder, "noise.raw")])
        rows = read(os.path.join(folder, "noise.raw"))
    if code != 1 or not got or not rows.startswith(got) or "%s is incomplete" % fifo not in err:
        faults.append("FIFO: exit %d, %d bytes, %r" % (code, len(got), err))
    if not stat.S_ISFIFO(os.lstat(fifo).st_mode):
        faults.append("the FIFO is gone")
    checks.check("a failure after rows went out leaves a short stream, says it is incomplete and fails", faults)

    # Interrupted while the rows stream out: ended by the signal, and the words say how much went out.
    program = subprocess.Popen([runner.plughost, "open", big, "-o", "-"], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, env=runner.env)
    first = program.stdout.read(4096)
    program.send_signal(signal.SIGINT)
    out, err = program.communicate(timeout=60)
    err = err.decode(errors="replace")
    checks.check("an open interrupted while it streams says how much of standard output went out",
                 [] if program.returncode == -signal.SIGINT and first and
                 "interrupted; standard output is incomplete: " in err and not runner.leftovers() else
                 ["ended %d, %r" % (program.returncode, err)])

    # The device is full: the write fails in one line, exit 3, and an existing file among the
    # outputs keeps its old contents.
    faults = []
    rows_path = os.path.join(folder, "rows.raw")
    write(rows_path, OLD)
    program = subprocess.Popen([runner.plughost, "open", big, "--raw", rows_path, "-o", "/dev/full"],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=runner.env)
    err = program.communicate(timeout=60)[1].decode()
    lines = [l for l in err.splitlines() if "cannot" in l]
    if program.returncode != 3 or len(lines) != 1 or "no space left on the device" not in lines[0]:
        faults.append("exit %d, %r" % (program.returncode, err))
    if read(rows_path) != OLD:
        faults.append("the existing --raw target was replaced although -o failed")
    if any(".plughost-" in n for n in os.listdir(folder)):
        faults.append("left %r" % os.listdir(folder))
    checks.check("a later output that fails: one line, exit 3, no earlier target replaced", faults)

    small = os.path.join(folder, "small.png")
    write(small, png(3, 2))
    # A reader that goes away (`| head`): the command ends as a filter does, by SIGPIPE (141 in a
    # shell), with no message, cleaned up, and an existing file among its outputs as it was; the
    # reader of standard error may be the one that went away too.
    for label, args, both in (("open -o - with an existing --raw target", ["open", big, "--raw", rows_path, "-o", "-"],
                               False),
                              ("open --raw -", ["open", big, "--raw", "-"], False),
                              ("save IN - (the copy after the save)", ["save", big, "-"], False),
                              ("open -o - 2>&1", ["open", big, "-o", "-", "--raw", rows_path], True),
                              ("info of many files", ["info"] + [small] * 2000, False)):
        write(rows_path, OLD)
        program = subprocess.Popen([runner.plughost] + args, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT if both else subprocess.PIPE, env=runner.env)
        program.stdout.read(1000)
        program.stdout.close()
        err = b"" if both else program.stderr.read()
        program.wait(timeout=60)
        faults = []
        if program.returncode != -signal.SIGPIPE:
            faults.append("ended with %d, not by SIGPIPE" % program.returncode)
        if err:
            faults.append("it said %r" % err[-300:])
        if read(rows_path) != OLD:
            faults.append("the existing --raw target was replaced")
        if any(".plughost-" in n for n in os.listdir(folder)) or runner.leftovers():
            faults.append("left %r, %r" % (os.listdir(folder), runner.leftovers()))
        checks.check("a reader that goes away ends %s quietly by SIGPIPE, cleaned up" % label, faults)

    # A command that fails before its output began gives a FIFO's waiting reader its end of file.
    bad = os.path.join(folder, "bad.png")
    write(bad, b"not a picture")
    broken_ppm = os.path.join(folder, "broken.ppm")
    write(broken_ppm, b"P6\n4 4\n255\n\x00")
    cases = [
        ("open of a file that is not a PNG", ["open", bad, "-o", fifo], 1),
        ("open with a plug-in that cannot be loaded", ["open", big, "-o", fifo, "--plugin", "/nonexistent.so"], 3),
        ("open with a usage error", ["open", big, "--raw", fifo, "-o", "-", "--json"], 2),
        ("save of a broken netpbm file", ["save", broken_ppm, fifo], 3),
    ]
    for label, args, status in cases:
        reader = subprocess.Popen(["cat", fifo], stdout=subprocess.PIPE)
        time.sleep(0.05)
        code, _, err = runner.run(args, timeout=30)
        try:
            got = reader.communicate(timeout=5)[0]
            faults = [] if code == status and got == b"" else ["exit %d, %d bytes: %r" % (code, len(got), err)]
        except subprocess.TimeoutExpired:
            reader.kill()
            reader.communicate()
            faults = ["the reader was left waiting (exit %d: %r)" % (code, err)]
        checks.check("FIFO reader released: %s" % label, faults)
    # A FIFO nobody reads: plughost gives up after its bounded wait instead of hanging.
    start = time.time()
    code, _, err = runner.run(["open", big, "-o", fifo], timeout=60)
    took = time.time() - start
    checks.check("a FIFO that no program reads is refused after a bounded wait",
                 [] if code == 3 and "no program opened the FIFO for reading" in err and took < 30 else
                 ["exit %d after %.1f s: %r" % (code, took, err)])

    # An interlaced picture: in memory, or in a temporary file past the bound (lowered here), the
    # same bytes; when that file cannot be made, the message says so.
    interlaced = noise_png(runner, folder, "adam7.png", 300, 200, ["--interlace", "adam7"])
    plain = noise_png(runner, folder, "plain.png", 4, 4)
    faults = []
    reference = os.path.join(folder, "adam7.pam")
    code, _, err = runner.run(["open", interlaced, "-o", reference])
    if code != 0:
        faults.append("to a file: exit %d (%s)" % (code, err))
    for label, extra_env, want in (("in memory", {}, 0), ("in a temporary file", {"PLUGHOST_CANVAS_MEMORY_BYTES": "1000"}, 0),
                                   ("with no temporary folder", {"PLUGHOST_CANVAS_MEMORY_BYTES": "1000",
                                                                 "TMPDIR": NO_TMPDIR}, 3)):
        env = dict(runner.env, **extra_env)
        done = subprocess.run([runner.plughost, "open", interlaced, "-o", "-"], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, env=env, timeout=60)
        err = done.stderr.decode()
        if done.returncode != want:
            faults.append("%s: exit %d (%s)" % (label, done.returncode, err.strip()))
        elif want == 0 and done.stdout != read(reference):
            faults.append("%s: %d bytes, not the file's %d" % (label, len(done.stdout), len(read(reference))))
        elif want != 0 and ("no temporary file can be made" not in err or done.stdout):
            faults.append("%s: %r, %d bytes" % (label, err, len(done.stdout)))
        if runner.leftovers():
            faults.append("%s: left %r" % (label, runner.leftovers()))
    # Tiny interlaced pictures, whose first pass may hand over whole rows in order before the
    # plug-in goes back: what went out must be what comes again, and the stream equals the file.
    for w, h in ((1, 20), (2, 9), (1, 1), (3, 1), (5, 3)):
        path = os.path.join(folder, "tiny-%dx%d.png" % (w, h))
        ppm_path = path + ".ppm"
        write(ppm_path, patterned_ppm(w, h))
        runner.run(["save", ppm_path, path, "--interlace", "adam7"])
        for flag in ("-o", "--raw"):
            reference = path + flag
            code, _, err = runner.run(["open", path, flag, reference])
            code2, stdout, err2 = runner.run(["open", path, flag, "-"])
            if code != 0 or code2 != 0 or stdout != read(reference):
                faults.append("%d x %d Adam7 %s -: exit %d/%d, %d bytes against %d (%s)" % (
                    w, h, flag, code, code2, len(stdout), len(read(reference)) if code == 0 else -1, err2.strip()))
    # A non-interlaced picture never needs that file.
    env = dict(runner.env, PLUGHOST_CANVAS_MEMORY_BYTES="0", TMPDIR=NO_TMPDIR)
    done = subprocess.run([runner.plughost, "open", plain, "-o", "-"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          env=env, timeout=60)
    if done.returncode != 0:
        faults.append("non-interlaced with no canvas memory: exit %d" % done.returncode)
    checks.check("an interlaced picture waits in memory, then in a temporary file, and says when it cannot", faults)


# ---------------------------------------------------------------------------------------------------
# protected

NOBODY = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"]


def check_protected(runner, checks):
    folder = runner.folder("protected")
    os.chmod(runner.root, 0o755)
    os.chmod(folder, 0o777)
    os.chmod(runner.tmp, 0o777)
    picture = os.path.join(folder, "in.ppm")
    write(picture, patterned_ppm(12, 9))
    good = os.path.join(folder, "in.png")
    runner.run(["save", picture, good])
    os.chmod(good, 0o644)
    os.chmod(picture, 0o644)
    # (label, user prefix, target's owner is the runner, replaced): a 0444 file is refused to
    # anyone but root, as a shell's `>` refuses it; root may write anything.
    users = [("root", [])] if os.geteuid() == 0 else [("the user", [])]
    if os.geteuid() == 0 and shutil.which("setpriv"):
        users.append(("a user who may not write it", NOBODY))
    for command in ("save", "open"):
        for user, prefix in users:
            for through_link in (False, True):
                target = os.path.join(folder, "ro.out")
                real = os.path.join(folder, "ro.real")
                for p in (target, real):
                    if os.path.lexists(p):
                        os.unlink(p)
                write(real if through_link else target, OLD)
                os.chmod(real if through_link else target, 0o444)
                if through_link:
                    os.symlink("ro.real", target)
                args = ["save", picture, target] if command == "save" else ["open", good, "-o", target]
                done = subprocess.run(prefix + [runner.plughost] + args, stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE, env=runner.env, timeout=60)
                err = done.stderr.decode(errors="replace")
                may = user != "a user who may not write it" and os.geteuid() == 0
                faults = []
                after = read(real if through_link else target)
                if may:
                    if done.returncode != 0 or after == OLD:
                        faults.append("exit %d, replaced %s (%s)" % (done.returncode, after != OLD, err.strip()))
                else:
                    if done.returncode != 3 or "%s is write-protected; not replaced" % target not in err or after != OLD:
                        faults.append("exit %d, unchanged %s: %r" % (done.returncode, after == OLD, err))
                if any(".plughost-" in n for n in os.listdir(folder)):
                    faults.append("left %r" % os.listdir(folder))
                checks.check("%s over a 0444 file%s as %s: %s" % (command, " through a link" if through_link else "",
                                                                  user, "replaced" if may else "refused"), faults)
                for p in (target, real):
                    if os.path.lexists(p):
                        os.chmod(p, 0o644) if not os.path.islink(p) else None
                        os.unlink(p)

    # A hard-linked target: the rename gives the name a new file, the other name keeps the old one,
    # and a warning says so.
    for command in ("save", "open"):
        target = os.path.join(folder, "linked.out")
        other = os.path.join(folder, "other-name")
        for p in (target, other):
            if os.path.lexists(p):
                os.unlink(p)
        write(target, OLD)
        os.link(target, other)
        args = ["save", picture, target] if command == "save" else ["open", good, "-o", target]
        code, _, err = runner.run(args)
        faults = []
        if code != 0 or read(target) == OLD or read(other) != OLD:
            faults.append("exit %d, target replaced %s, other name kept %s" % (code, read(target) != OLD,
                                                                               read(other) == OLD))
        if "warning: %s had 2 names (hard links)" % target not in err or "the other names keep the old ones" not in err:
            faults.append("no warning: %r" % err)
        code, _, err = runner.run(args)
        if "hard links" in err:
            faults.append("a warning for a file with one name: %r" % err)
        checks.check("%s over a hard-linked file warns that the other names keep the old contents" % command, faults)

    # Several outputs, and a rename after the first fails: the message names what was replaced. In
    # a sticky folder a user may make files but not rename over another user's file, even one the
    # user may write.
    if os.geteuid() == 0 and shutil.which("setpriv"):
        sticky = os.path.join(folder, "sticky")
        plain_folder = os.path.join(folder, "plain")
        for f, mode in ((sticky, 0o1777), (plain_folder, 0o777)):
            os.mkdir(f)
            os.chmod(f, mode)
        rows_target, pam_target = os.path.join(plain_folder, "rows.raw"), os.path.join(sticky, "picture.pam")
        for p in (rows_target, pam_target):
            write(p, OLD)
            os.chmod(p, 0o666)
        done = subprocess.run(NOBODY + [runner.plughost, "open", good, "--raw", rows_target, "-o", pam_target],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=runner.env, timeout=60)
        err = done.stderr.decode(errors="replace")
        faults = []
        if done.returncode != 3:
            faults.append("exit %d" % done.returncode)
        if "cannot replace %s" % pam_target not in err or \
                "already replaced with the new contents: %s" % rows_target not in err:
            faults.append("stderr does not name the target already replaced: %r" % err)
        if read(pam_target) != OLD or read(rows_target) == OLD:
            faults.append("picture.pam changed %s, rows.raw replaced %s" % (read(pam_target) != OLD,
                                                                           read(rows_target) != OLD))
        if sorted(os.listdir(sticky)) != ["picture.pam"] or sorted(os.listdir(plain_folder)) != ["rows.raw"]:
            faults.append("left %r and %r" % (os.listdir(sticky), os.listdir(plain_folder)))
        checks.check("a rename that fails after another went through names the target replaced", faults)

    # Names the file system takes, up to 255 bytes: the temporary name's stem is shortened to fit.
    faults = []
    for length in (236, 237, 250, 255):
        for command, suffix in (("save", ".png"), ("open", ".pam")):
            stem = ("é" * 200).encode()[: length - len(suffix)].decode(errors="ignore")
            stem += "x" * (length - len(suffix) - len(stem.encode()))
            target = os.path.join(folder, stem + suffix)
            assert len(os.path.basename(target).encode()) == length
            for existing in (False, True):
                if existing:
                    write(target, OLD)
                args = ["save", picture, target] if command == "save" else ["open", good, "-o", target]
                code, _, err = runner.run(args)
                if code != 0 or not os.path.exists(target) or read(target) == OLD:
                    faults.append("%s to a %d-byte name%s: exit %d (%s)" % (command, length, " over a file" if existing
                                                                           else "", code, err.strip()))
                if any(".plughost-" in n for n in os.listdir(folder)):
                    faults.append("%s, %d bytes: left a temporary file" % (command, length))
            os.unlink(target)
    checks.check("output names of 236 to 255 bytes are written, new and over a file", faults)


# ---------------------------------------------------------------------------------------------------
# signals

def wait_for_temporary(folder, program, seconds=60):
    """Waits until plughost's temporary file shows in the folder: the write is under way."""
    limit = time.time() + seconds
    while time.time() < limit and program.poll() is None:
        if any(".plughost-" in name for name in os.listdir(folder)):
            return True
        time.sleep(0.002)
    return False


def check_signals(runner, checks):
    source = runner.folder("signals-source")
    # Noise does not compress: the save and the open take long enough to be interrupted halfway.
    width, height = 3000, 2000
    big_ppm = os.path.join(source, "big.ppm")
    write(big_ppm, ppm(width, height, os.urandom(width * height * 3)))
    big_png = os.path.join(source, "big.png")
    code, _, err = runner.run(["save", big_ppm, big_png, "--filter", "none"])
    if code != 0:
        checks.check("the big picture", ["exit %d: %s" % (code, err)])
        return
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT):
        for command in ("save", "open"):
            folder = runner.folder("signals")
            target = os.path.join(folder, "out")
            write(target, OLD)
            args = ["save", big_ppm, target, "--filter", "adaptive"] if command == "save" else \
                ["open", big_png, "-o", target]
            program = subprocess.Popen([runner.plughost] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                       env=runner.env)
            faults = []
            if not wait_for_temporary(folder, program):
                faults.append("the write never began")
            program.send_signal(sig)
            out, err = program.communicate(timeout=120)
            if program.returncode != -sig:
                faults.append("ended with %d, not by the signal (%s)" % (program.returncode, err.decode()[-200:]))
            elif "interrupted" not in err.decode():
                faults.append("stderr does not say it was interrupted: %r" % err)
            if read(target) != OLD:
                faults.append("the target was changed")
            if os.listdir(folder) != ["out"]:
                faults.append("the folder holds %r" % os.listdir(folder))
            if runner.leftovers():
                faults.append("left in the temporary folder: %r" % runner.leftovers())
            if out:
                faults.append("%d bytes on stdout" % len(out))
            checks.check("%s to a running %s" % (signal.Signals(sig).name, command), faults)
    # SIGQUIT is re-raised after the clean-up, so that where core dumps are allowed there is one, as
    # a user who pressed Ctrl-\ expects, and the status says so.
    label = "SIGQUIT to a running save: cleaned up, then ended by it with a core dump"
    soft, hard = resource.getrlimit(resource.RLIMIT_CORE)
    with open("/proc/sys/kernel/core_pattern") as f:
        pattern = f.read().strip()
    if hard == 0 or pattern.startswith("|"):
        checks.skip(label, "core dumps are not allowed or go to a program here (%r)" % pattern)
    else:
        folder = runner.folder("signals")
        target = os.path.join(folder, "out")
        write(target, OLD)
        dumps = runner.folder("signals-cores")
        program = subprocess.Popen([runner.plughost, "save", big_ppm, target, "--filter", "adaptive"], cwd=dumps,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=runner.env,
                                   preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_CORE, (hard, hard)))
        faults = [] if wait_for_temporary(folder, program) else ["the write never began"]
        program.send_signal(signal.SIGQUIT)
        _, status = os.waitpid(program.pid, 0)
        err = program.stderr.read().decode(errors="replace")
        program.stderr.close()
        program.returncode = 0  # reaped above
        if not os.WIFSIGNALED(status) or os.WTERMSIG(status) != signal.SIGQUIT or not os.WCOREDUMP(status):
            faults.append("wait status %#x: %r" % (status, err[-200:]))
        if "interrupted" not in err or read(target) != OLD or os.listdir(folder) != ["out"] or runner.leftovers():
            faults.append("%r; the folder holds %r" % (err[-200:], os.listdir(folder)))
        shutil.rmtree(dumps)
        checks.check(label, faults)
    # Through a shell the status is the one a shell loop sees: 128 + 2.
    folder = runner.folder("signals")
    target = os.path.join(folder, "out")
    program = subprocess.Popen(["sh", "-c", "'%s' save '%s' '%s'; echo $? >&2" % (runner.plughost, big_ppm, target)],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=runner.env)
    wait_for_temporary(folder, program)
    with open("/proc/%d/task/%d/children" % (program.pid, program.pid)) as f:
        children = [int(p) for p in f.read().split()]
    for child in children:
        os.kill(child, signal.SIGINT)
    _, err = program.communicate(timeout=120)
    last = err.decode().strip().splitlines()[-1] if err.strip() else ""
    checks.check("Ctrl-C gives status 130 in a shell", [] if last == "130" and not os.listdir(folder) else
                 ["the shell saw %r; the folder holds %r" % (last, os.listdir(folder))])
    check_signal_waits(runner, checks)


# ---------------------------------------------------------------------------------------------------
# folders

def check_folders(runner, checks):
    folder = runner.folder("folders")
    picture = os.path.join(folder, "in.ppm")
    write(picture, patterned_ppm(8, 8))
    os.chmod(folder, 0o755)
    locked = os.path.join(folder, "locked")
    os.mkdir(locked)
    write(os.path.join(locked, "out.png"), OLD)
    # The file itself may be written: the folder is what refuses the new file.
    os.chmod(os.path.join(locked, "out.png"), 0o666)
    os.chmod(locked, 0o555)
    prefix = []
    if os.geteuid() == 0:
        # Permissions do not hold for root: the run is made as nobody.
        prefix = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"]
        os.chmod(runner.root, 0o755)
        os.chmod(runner.tmp, 0o777)
    for name in ("out.png", "new.png"):
        target = os.path.join(locked, name)
        done = subprocess.run(prefix + [runner.plughost, "save", picture, target], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, env=runner.env)
        err = done.stderr.decode(errors="replace")
        faults = []
        if done.returncode != 3:
            faults.append("exit %d (%s)" % (done.returncode, err.strip()))
        if "cannot create %s: no new file can be made in %s: permission denied" % (target, locked) not in err:
            faults.append("stderr %r" % err)
        if sorted(os.listdir(locked)) != ["out.png"] or read(os.path.join(locked, "out.png")) != OLD:
            faults.append("the folder now holds %r" % os.listdir(locked))
        checks.check("an unwritable folder: %s" % ("an existing file stays" if name == "out.png" else "nothing made"),
                     faults)
    os.chmod(locked, 0o755)
    code, _, err = runner.run(["save", picture, locked])
    checks.check("an output that is a folder", [] if code == 3 and "cannot write %s: it is a folder" % locked in err
                 else ["exit %d, %r" % (code, err)])


# ---------------------------------------------------------------------------------------------------
# broken

def check_broken(runner, checks):
    folder = runner.folder("broken")
    good = png(6, 4)
    bad_crc = bytearray(png(6, 4))
    bad_crc[45] ^= 0x55  # inside the IDAT data: its checksum no longer matches
    ihdr_end = 8 + 8 + 13 + 4
    # (name, bytes or a folder, exit status, words)
    cases = [
        ("not-png.png", b"GIF89a, not a PNG at all", 1, "not a PNG file: it does not start with the PNG signature"),
        ("empty.png", b"", 1, "the file is empty"),
        ("short-signature.png", good[:5], 1, "the file ends early: it is cut off at byte 5, inside the PNG signature"),
        ("cut-header.png", good[:20], 1, "the file ends early: it is cut off at byte 20, inside the header"),
        ("cut-data.png", good[:ihdr_end + 20], 1, "the file ends early: it is cut off at byte %d, inside the image data"
         % (ihdr_end + 20)),
        ("folder.png", None, 3, "cannot read it: it is a folder, not a file"),
        ("wide.png", png(40000, 1, 0, 1), 1, "the image is 40000 × 1 pixels, larger than the 32767-pixel limit"),
        ("long-rows.png", png(20000, 1, 6, 8), 1, "a row of the 20000 × 1 pixels image takes 80000 bytes, more than "
         "the 65535-bytes-per-row limit"),
        ("colour-type-5.png", png(4, 4, 5, 8), 1, "colour type 5 at bit depth 8 is not a combination the host's image "
         "modes can take"),
        ("index16.png", png(4, 4, 3, 16), 1, "colour type 3 at bit depth 16 is not a combination"),
        ("bad-crc.png", bytes(bad_crc), 1, "damaged: the checksum of the IDAT chunk at byte 33 does not match"),
        ("bad-crc-header.png", bytes(good[:29]) + bytes([good[29] ^ 1]) + bytes(good[30:]), 1,
         "damaged: the checksum of the IHDR chunk at byte 8 does not match"),
        ("bad-deflate.png", png(6, 4, idat=b"\x78\x9c\xff\xff\xff\xff\xff\xff\xff"), 1,
         "damaged: the plug-in could not decompress the image data"),
    ]
    for name, data, status, words in cases:
        path = os.path.join(folder, name)
        if data is None:
            os.mkdir(path)
        else:
            write(path, data)
        code, stdout, err = runner.run(["open", path, "--json"])
        faults = []
        if code != status:
            faults.append("exit %d, expected %d" % (code, status))
        if "plughost: %s: " % path not in err or words not in err:
            faults.append("stderr %r does not name the file and say %r" % (err, words))
        # A file that cannot be read at all never reaches the plug-in: no JSON line, as for a missing one.
        try:
            line = json.loads(stdout) if status != 3 else None
            if line is not None and line["width"] is not None and line["width"] <= 0:
                faults.append("width %r" % line["width"])
            if status == 3 and stdout:
                faults.append("a JSON line for a file that cannot be read: %r" % stdout)
        except ValueError:
            faults.append("no JSON line: %r" % stdout)
        # info says the same with the same status.
        code, stdout, info_err = runner.run(["info", path])
        if status == 3 and (code != 3 or words not in info_err or stdout):
            faults.append("info: exit %d, %r, %r" % (code, stdout, info_err))
        checks.check("broken: %s" % name, faults)
    # A checksum that does not match in a chunk the plug-in passes over unchecked (a text chunk): the
    # open succeeds, and the warning says so.
    path = os.path.join(folder, "bad-crc-text.png")
    text = bytearray(chunk(b"tEXt", b"Title\x00x"))
    text[-1] ^= 1
    write(path, png(6, 4, extra=bytes(text)))
    code, _, err = runner.run(["open", path])
    checks.check("an open that succeeds despite a checksum says so", [] if code == 0 and
                 "warning: the checksum of the tEXt chunk at byte 33 does not match" in err else
                 ["exit %d, %r" % (code, err)])
    # What an open does not keep: tRNS, and the chunks a save does not write.
    path = os.path.join(folder, "trns.png")
    write(path, png(4, 4, 2, 8, extra=chunk(b"tRNS", b"\x00\x01\x00\x02\x00\x03") + chunk(b"tEXt", b"Title\x00x")))
    code, stdout, err = runner.run(["open", path, "--json"])
    line = json.loads(stdout or b"null") or {}
    faults = [] if code == 0 and line.get("transparency") is True and line.get("colourType") == 2 and \
        line.get("bitDepth") == 8 and "warning: the file's transparency (tRNS) is not kept" in err else \
        ["exit %d, %r, %r" % (code, line, err)]
    code, _, err = runner.run(["save", path, os.path.join(folder, "saved.png")])
    # Transparency changes what a person sees: its own warning, apart from the notice on harmless chunks.
    if code != 0 or "only gAMA and cHRM from the display settings are written; the input's other chunks " \
                    "(tEXt) are not kept" not in err or "warning: the file's transparency (tRNS) is not kept" not in err:
        faults.append("save: exit %d, %r" % (code, err))
    checks.check("notices say what is not kept", faults)


# ---------------------------------------------------------------------------------------------------
# batch

def check_batch(runner, checks):
    folder = runner.folder("batch")
    out = os.path.join(folder, "out")
    os.mkdir(out)
    inputs = []
    for i in range(6):
        path = os.path.join(folder, "p%d.ppm" % i)
        write(path, patterned_ppm(10 + i, 7) if i != 3 else b"P6\n4 4\n255\n\x00")  # p3 is cut short
        inputs.append(path)
    write(os.path.join(out, "p3.png"), OLD)
    code, stdout, err = runner.run(["save"] + inputs + ["-d", out, "-j", "3", "--filter", "sub"])
    faults = []
    if code != 1:
        faults.append("exit %d, expected 1" % code)
    if sorted(os.listdir(out)) != ["p%d.png" % i for i in range(6)]:
        faults.append("the folder holds %r" % sorted(os.listdir(out)))
    if read(os.path.join(out, "p3.png")) != OLD:
        faults.append("the failing file's existing output was changed")
    if "plughost: 5 converted, 1 failed" not in err or "plughost: failed: %s" % inputs[3] not in err:
        faults.append("no summary: %r" % err)
    for i in (0, 5):
        c, s, _ = runner.run(["open", os.path.join(out, "p%d.png" % i), "--json"])
        if c != 0 or json.loads(s)["width"] != 10 + i:
            faults.append("p%d.png does not open as a %d-pixel-wide picture" % (i, 10 + i))
    if stdout:
        faults.append("stdout %r" % stdout[:100])
    checks.check("save -d with a failing file among good ones", faults)

    pams = os.path.join(folder, "pams")
    os.mkdir(pams)
    pngs = [os.path.join(out, "p%d.png" % i) for i in (0, 1, 2)]
    write(os.path.join(folder, "bad.png"), b"not a png")
    code, stdout, err = runner.run(["open"] + pngs + [os.path.join(folder, "bad.png"), "-d", pams, "--json"])
    lines = [json.loads(l) for l in stdout.decode().splitlines()]
    faults = []
    if code != 1 or sorted(os.listdir(pams)) != ["p0.pam", "p1.pam", "p2.pam"]:
        faults.append("exit %d, folder %r" % (code, sorted(os.listdir(pams))))
    if len(lines) != 4 or sorted(l["result"] for l in lines) != [-30501, 0, 0, 0]:
        faults.append("JSON lines %r" % lines)
    if "plughost: 3 converted, 1 failed" not in err:
        faults.append("no summary: %r" % err)
    checks.check("open -d writes PAM pictures, one JSON line per file", faults)

    # On a terminal: one progress line, redrawn in place, then the summary.
    progress = os.path.join(folder, "progress")
    os.mkdir(progress)
    seen, status = run_on_terminal([runner.plughost, "save"] + inputs + ["-d", progress, "-j", "2"], runner.env)
    text = seen.decode(errors="replace")
    faults = []
    if os.waitstatus_to_exitcode(status) != 1:
        faults.append("exit %d" % os.waitstatus_to_exitcode(status))
    for words in ("\r\x1b[Kplughost: 0 of 6 done, 0 failed", "\r\x1b[Kplughost: 6 of 6 done, 1 failed",
                  "plughost: 5 converted, 1 failed"):
        if words not in text:
            faults.append("the terminal did not show %r: %r" % (words, text[-400:]))
    checks.check("a batch on a terminal shows one progress line and a summary", faults)

    code, _, err = runner.run(["save", inputs[0], inputs[1], "-d", out, "--dialog"])
    same = [os.path.join(folder, "a", "x.ppm"), os.path.join(folder, "b", "x.ppm")]
    for p in same:
        os.makedirs(os.path.dirname(p), exist_ok=True)
        write(p, patterned_ppm(2, 2))
    code2, _, err2 = runner.run(["save"] + same + ["-d", out])
    checks.check("batch usage errors: --dialog, two inputs for one output", [] if code == 2 and code2 == 2 and
                 "two inputs would both be written to" in err2 else ["exits %d %d: %r %r" % (code, code2, err, err2)])


# ---------------------------------------------------------------------------------------------------
# cli

def check_cli(runner, checks):
    folder = runner.folder("cli")
    path = os.path.join(folder, "a.png")
    write(path, png(5, 3, 2, 8, extra=chunk(b"gAMA", struct.pack(">I", 45455)) + chunk(b"tEXt", b"Author\x00me")))
    faults = []
    code, out, _ = runner.run(["--version"])
    if code != 0 or not out.startswith(b"plughost "):
        faults.append("--version: %d %r" % (code, out))
    code, out, _ = runner.run(["--help"])
    text = out.decode()
    for words in ("Exit status:", "130", "plughost open photo.png -o photo.pam", "FILE"):
        if words not in text:
            faults.append("--help lacks %r" % words)
    code, out, _ = runner.run(["save", "--help"])
    # The help promises no smaller file: it says that no one filter is smallest and a re-save may grow.
    words = " ".join(out.decode().split())
    if "usually gives the smallest" in words or "No one filter gives the smallest file" not in words or \
            "so the file may grow" not in words or "plughost save photo.pam photo.png" not in words:
        faults.append("save --help: %r" % out.decode()[-400:])
    code, _, err = runner.run(["frobnicate", path])
    if code != 2 or "unknown command 'frobnicate'" not in err:
        faults.append("unknown command: %d %r" % (code, err))
    for args in (["--plugin", "/nonexistent.so", "open", path], ["open", path, "--plugin", "/nonexistent.so"]):
        code, _, err = runner.run(args)
        if code != 3 or "/nonexistent.so" not in err:
            faults.append("%r: %d %r" % (args, code, err))
    checks.check("the command line: version, help, unknown commands, --plugin on either side", faults)

    code, out, err = runner.run(["info", path, "--json"])
    faults = []
    try:
        line = json.loads(out)
        if [c["type"] for c in line["chunks"]] != ["IHDR", "gAMA", "tEXt", "IDAT", "IEND"]:
            faults.append("chunks %r" % line["chunks"])
        if not all(c["crcMatches"] for c in line["chunks"]) or line["chunks"][0]["length"] != 13:
            faults.append("checksums or lengths %r" % line["chunks"])
        if (line["width"], line["height"], line["bitDepth"], line["colourType"], line["gamma"]) != (5, 3, 8, 2, 45455):
            faults.append("header %r" % line)
        if line["textKeywords"] != ["Author"] or line["notKept"] != ["gAMA", "tEXt"]:
            faults.append("text %r, not kept %r" % (line["textKeywords"], line["notKept"]))
    except (ValueError, KeyError, TypeError) as e:
        faults.append("%s: %r" % (e, out))
    code, out, _ = runner.run(["info", path])
    if code != 0 or b"IDAT" not in out or b"drops: gAMA, tEXt" not in out:
        faults.append("info in words: %r" % out)
    checks.check("info: chunks, header, text and what an open keeps", faults)

    # The about box's four static texts, as the resource script gives them to the Windows build.
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources", "pngformat.rc")
    with open(script, encoding="utf-8") as f:
        rc = f.read()
    box = rc[rc.index("ID_ABOUT_DIALOG DIALOG"):]
    box = box[:box.index("END")]
    texts = [line.split('"')[1] for line in box.splitlines() if line.strip().startswith("CTEXT")]
    code, out, err = runner.run(["about"])
    checks.check("about prints the about box's texts", [] if code == 0 and len(texts) == 4 and
                 out.decode().splitlines() == texts else ["exit %d, %r, %r; the box has %r" % (code, out, err, texts)])


GROUPS = {"streams": check_streams, "protected": check_protected, "targets": check_targets,
          "signals": check_signals, "folders": check_folders, "broken": check_broken, "batch": check_batch,
          "pool": check_pool, "cli": check_cli, "inputs": check_stream_inputs,
          "descriptors": check_descriptors, "space": check_space, "placed": check_placed, "identity": check_identity,
          "moved": check_moved, "links": check_links, "abandoned": check_abandoned}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--plughost", required=True)
    # SIGQUIT ends plughost with a core dump where the limit allows one: none in these runs (the one
    # check that wants a dump raises the limit for its own run).
    resource.setrlimit(resource.RLIMIT_CORE, (0, resource.getrlimit(resource.RLIMIT_CORE)[1]))
    return run_groups(GROUPS, lambda args: OutputRunner(os.path.abspath(args.plughost)), parser)


if __name__ == "__main__":
    sys.exit(main())
