"""Corners of plughost's output rules, run against the real plug-in, each against files that were
there before and must stay as they were:

  descriptors  names of the process's own descriptors (/dev/stdout, /dev/stderr, /dev/fd/N,
               /proc/self/fd/N, a link to one) written through the descriptor, never replaced:
               a log opened for appending, a shell block's redirection, a descriptor that is not
               open or open for reading only
  space        a temporary space that runs out: an interlaced open's mapped canvas, its placed
               outputs, a spooled standard input and a save to standard output, each refused in
               words with nothing left behind (in a small file system of a namespace of its own)
  placed       an interlaced open to regular files writes each piece at its place: the files equal
               the streamed ones for every mode, and a failure leaves the targets as they were
  identity     two spellings of one output (./y and y, a hard link, a link, "-" and /dev/stdout)
               are a usage error
  moved        the target's folder renamed while a save writes into it: the outcome and the words
  links        links in a sticky folder that everyone may write to: followed only when they belong
               to the user or to the folder's owner
  abandoned    a temporary file whose writer was killed is removed by the next plughost writing
               the same target, which says so; one whose writer lives, and files of other names,
               are never touched
"""

import os
import signal
import stat
import subprocess
import time
import zlib

from harness.files import patterned_ppm, ppm, read, write
from harness.pngwriter import CHANNELS, SIGNATURE, adam7_passes, chunk, ihdr, pack_samples

OLD = b"the only copy of someone's picture"


def adam7_png(w, h, colour_type, depth, seed=1):
    """An Adam7 PNG of samples that vary with the position, each pass row unfiltered."""
    channels = CHANNELS[colour_type]
    top = (1 << depth) - 1
    if colour_type == 3:
        top = min(top, 17)

    def sample(x, y, c):
        return (x * 7 + y * 13 + c * 5 + seed * (x ^ y)) % (top + 1)

    raw = b""
    for _, cols, rows in adam7_passes(w, h):
        for y in rows:
            raw += b"\x00" + pack_samples([sample(x, y, c) for x in cols for c in range(channels)], depth)
    extra = chunk(b"PLTE", bytes(range(0, 18 * 7, 7))[:54]) if colour_type == 3 else b""
    return (SIGNATURE + chunk(b"IHDR", ihdr(w, h, depth, colour_type, interlace=1)) + extra +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def temporaries(folder):
    return sorted(n for n in os.listdir(folder) if ".plughost-" in n)


def run_with(runner, args, stdout=None, stdin=None, env=None, pass_fds=(), shell=None):
    """plughost with standard output where the check wants it (a file opened for appending, say)."""
    command = [runner.plughost] + args if shell is None else ["bash", "-c", shell, "bash", runner.plughost] + args
    done = subprocess.run(command, stdout=stdout if stdout is not None else subprocess.PIPE,
                          stderr=subprocess.PIPE, stdin=stdin, env=env or runner.env, pass_fds=pass_fds,
                          timeout=120)
    return done.returncode, done.stdout, done.stderr.decode(errors="replace")


# ---------------------------------------------------------------------------------------------------
# descriptors

def check_descriptors(runner, checks):
    folder = runner.folder("descriptors")
    source = os.path.join(folder, "in.png")
    code, _, err = runner.run(["save", "-", source], stdin=patterned_ppm(9, 7))
    if code != 0:
        checks.check("the input", ["exit %d: %s" % (code, err)])
        return
    reference = os.path.join(folder, "reference.pam")
    runner.run(["open", source, "-o", reference])
    pam = read(reference)
    os.symlink("/dev/stdout", os.path.join(folder, "to-stdout"))
    spellings = ["-", "/dev/stdout", "/dev/fd/1", "/proc/self/fd/1", "/dev/./stdout",
                 os.path.join(folder, "to-stdout")]
    # option, what it writes, the expected bytes
    outputs = [("-o", pam), ("--raw", None), ("--palette", None)]
    rows = {}
    for option, _ in outputs[1:]:
        path = os.path.join(folder, "reference" + option)
        runner.run(["open", source, option, path])
        rows[option] = read(path)
    faults = []
    for spelling in spellings:
        for option, expected in outputs:
            expected = expected if expected is not None else rows[option]
            log = os.path.join(folder, "log.txt")
            write(log, b"an earlier line\n")
            inode = os.stat(log).st_ino
            with open(log, "ab") as f:
                code, _, err = run_with(runner, ["open", source, option, spelling], stdout=f)
            if code != 0:
                faults.append("%s %s: exit %d: %s" % (option, spelling, code, err.strip()))
            if read(log) != b"an earlier line\n" + expected:
                faults.append("%s %s: the log holds %d bytes, not its line and the output after it" % (
                    option, spelling, len(read(log))))
            if os.stat(log).st_ino != inode:
                faults.append("%s %s: the log was replaced by another file" % (option, spelling))
        # The saved PNG, through the same names.
        log = os.path.join(folder, "log.txt")
        write(log, b"an earlier line\n")
        with open(log, "ab") as f:
            code, _, err = run_with(runner, ["save", reference, spelling], stdout=f)
        data = read(log)
        if code != 0 or not data.startswith(b"an earlier line\n" + SIGNATURE):
            faults.append("save to %s: exit %d, the log begins %r: %s" % (spelling, code, data[:24], err.strip()))
    if temporaries(folder) or runner.leftovers():
        faults.append("left behind: %r %r" % (temporaries(folder), runner.leftovers()))
    checks.check("every output through a name of standard output goes after a log's lines, never replacing it",
                 faults)

    # A shell block that redirects once: what the block prints before and after stays around the rows.
    faults = []
    for spelling in ("/dev/stdout", "/dev/fd/1"):
        out = os.path.join(folder, "block.txt")
        write(out, OLD)
        with open(out, "wb") as f:
            code, _, err = run_with(runner, ["open", source, "--raw", spelling], stdout=f,
                                    shell='echo before; "$@"; echo after')
        want = b"before\n" + rows["--raw"] + b"after\n"
        if code != 0 or read(out) != want:
            faults.append("%s: exit %d, %d bytes, not %d: %s" % (spelling, code, len(read(out)), len(want), err))
    # Standard error as a file, and a descriptor of the caller's own above the three.
    log = os.path.join(folder, "errors.txt")
    write(log, b"earlier\n")
    with open(log, "ab") as f:
        done = subprocess.run([runner.plughost, "open", source, "-o", "/dev/stderr"], stdout=subprocess.PIPE,
                              stderr=f, env=runner.env, timeout=120)
    if done.returncode != 0 or not read(log).startswith(b"earlier\n" + pam):
        faults.append("/dev/stderr: exit %d, %r" % (done.returncode, read(log)[:30]))
    extra = os.path.join(folder, "fd5.txt")
    write(extra, b"kept\n")
    fd = os.open(extra, os.O_WRONLY | os.O_APPEND)
    try:
        os.dup2(fd, 5)
        code, _, err = run_with(runner, ["open", source, "-o", "/dev/fd/5"], pass_fds=(5,))
    finally:
        os.close(5)
        os.close(fd)
    if code != 0 or read(extra) != b"kept\n" + pam:
        faults.append("/dev/fd/5: exit %d, %d bytes: %s" % (code, len(read(extra)), err))
    checks.check("a shell block's redirection, standard error and another inherited descriptor", faults)

    # A descriptor that was not open, or is open for reading only: refused, and the file behind it kept.
    faults = []
    kept = os.path.join(folder, "kept.txt")
    write(kept, OLD)
    with open(kept, "rb") as f:
        code, out, err = run_with(runner, ["open", source, "-o", "/dev/stdin"], stdin=f)
    if code != 3 or "open for reading only" not in err or read(kept) != OLD:
        faults.append("/dev/stdin from a file: exit %d, %r" % (code, err))
    for spelling in ("/dev/fd/9", "/proc/self/fd/9"):
        code, out, err = runner.run(["open", source, "-o", spelling])
        if code != 3 or "was not open when plughost started" not in err:
            faults.append("%s: exit %d, %r" % (spelling, code, err))
    code, out, err = runner.run(["open", source, "-o", "/dev/stdout", "--json"])
    if code != 2 or out:
        faults.append("--json with /dev/stdout: exit %d, %r" % (code, err))
    if sorted(os.listdir(folder)) != sorted(["in.png", "reference.pam", "reference--raw", "reference--palette",
                                             "to-stdout", "log.txt", "block.txt", "errors.txt", "fd5.txt",
                                             "kept.txt"]):
        faults.append("the folder holds %r" % sorted(os.listdir(folder)))
    checks.check("a descriptor not open, or open for reading only, is refused and its file kept", faults)


# ---------------------------------------------------------------------------------------------------
# space

def small_file_system_works():
    try:
        done = subprocess.run(["unshare", "-rm", "sh", "-c", "mount -t tmpfs -o size=64k none /mnt"],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
    except (OSError, subprocess.TimeoutExpired):
        return False
    return done.returncode == 0


def run_in_small_fs(runner, mount, size, prepare, args, stdin=None, env=None):
    """plughost in a mount namespace of its own, where `mount` is a fresh tmpfs of `size` bytes into
    which the shell command `prepare` puts what the run needs first."""
    script = ('mount -t tmpfs -o size=%d none "$1" || exit 90; %s || exit 91; dir=$1; shift; "$@"; code=$?; '
              'echo "HELD:$(cat "$dir/out.pam" 2>/dev/null)" >&2; '
              'echo "LEFT:$(ls -A "$dir" | tr "\\n" " ")" >&2; exit $code') % (size, prepare)
    done = subprocess.run(["unshare", "-rm", "sh", "-c", script, "sh", mount, runner.plughost] + args,
                          input=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env or runner.env,
                          timeout=120)
    err = done.stderr.decode(errors="replace")
    left = err.rsplit("LEFT:", 1)[1].split() if "LEFT:" in err else None
    held = err.rsplit("HELD:", 1)[1].split("\n", 1)[0] if "HELD:" in err else None
    return done.returncode, done.stdout, err, left, held


def check_space(runner, checks):
    if not small_file_system_works():
        checks.skip("a temporary space that runs out", "no mount namespace of our own (unshare -rm) here")
        return
    folder = runner.folder("space")
    # 300 x 300 RGB noise: 270000 bytes of picture, which do not compress, far more than the 64 KiB
    # file system can take.
    netpbm = os.path.join(folder, "big.ppm")
    write(netpbm, ppm(300, 300, os.urandom(270000)))
    picture = os.path.join(folder, "big.png")
    code, _, err = runner.run(["save", netpbm, picture, "--interlace", "adam7", "--filter", "none"])
    if code != 0:
        checks.check("the interlaced input", ["exit %d: %s" % (code, err)])
        return
    small = runner.folder("space-small")
    kept = os.path.join(folder, "kept.pam")
    write(kept, OLD)
    env = dict(runner.env, TMPDIR=small, PLUGHOST_CANVAS_MEMORY_BYTES="0")
    cases = [
        # label, arguments, files put in the small space first, what must stay there, words
        ("an interlaced open to standard output and a file beside the input, its canvas in a full $TMPDIR",
         ["open", picture, "-o", "-", "--raw", os.path.join(folder, "beside.raw")], "true", [],
         "cannot take them: no space left on the device"),
        ("an interlaced open to an existing file in a full folder",
         ["open", picture, "-o", os.path.join(small, "out.pam")], "echo old > out.pam",
         ["out.pam"], "no room for its"),
        ("an interlaced open to a new file in a full folder, raw rows beside",
         ["open", picture, "-o", os.path.join(small, "new.pam"), "--raw", os.path.join(small, "new.raw")],
         "true", [], "no space left on the device"),
        ("standard input spooled into a full $TMPDIR", ["open", "-", "-o", kept], "true", [],
         "no space left on the device"),
        ("a save to standard output through a full $TMPDIR", ["save", netpbm, "-"], "head -c 60000 /dev/zero > filler",
         ["filler"], "no space left on the device"),
    ]
    for label, args, prepare, stays, words in cases:
        stdin = read(picture) if "-" in args[1:2] else None
        code, out, err, left, held = run_in_small_fs(runner, small, 65536, "cd %s && %s" % (small, prepare), args,
                                               stdin=stdin, env=env)
        faults = []
        if code != 3:
            faults.append("exit %d, not 3: %s" % (code, err.strip()[-300:]))
        if words not in err:
            faults.append("the words %r are not in %r" % (words, err.strip()[-300:]))
        if left is None or sorted(left) != sorted(stays):
            faults.append("the full space holds %r, not %r" % (left, stays))
        if "out.pam" in stays and held != "old":
            faults.append("the existing out.pam now holds %r" % held)
        if args[0] == "open" and out:
            faults.append("%d bytes went to standard output" % len(out))
        if read(kept) != OLD or sorted(os.listdir(folder)) != ["big.png", "big.ppm", "kept.pam"]:
            faults.append("the files beside the input changed: %r" % sorted(os.listdir(folder)))
        checks.check("%s: refused in words, exit 3, nothing left" % label, faults)


# ---------------------------------------------------------------------------------------------------
# placed

def check_placed(runner, checks):
    folder = runner.folder("placed")
    # colour type, depth: every mode the host has, with and without alpha, and the bitmap.
    kinds = [(0, 1), (0, 4), (0, 8), (0, 16), (2, 8), (2, 16), (3, 2), (3, 8), (4, 8), (6, 8), (6, 16)]
    faults = []
    for colour_type, depth in kinds:
        for w, h in ((1, 1), (13, 11), (67, 9)):
            source = os.path.join(folder, "in.png")
            write(source, adam7_png(w, h, colour_type, depth))
            code, streamed, err = runner.run(["open", source, "-o", "-"])
            code2, rows, err2 = runner.run(["open", source, "--raw", "-"])
            pam, raw = os.path.join(folder, "out.pam"), os.path.join(folder, "out.raw")
            write(pam, OLD)
            code3, _, err3 = runner.run(["open", source, "-o", pam, "--raw", raw])
            label = "colour type %d, depth %d, %d x %d" % (colour_type, depth, w, h)
            if (code, code2, code3) != (0, 0, 0):
                faults.append("%s: exits %d %d %d: %s %s %s" % (label, code, code2, code3, err, err2, err3))
            elif read(pam) != streamed or read(raw) != rows:
                faults.append("%s: the files differ from the streamed outputs" % label)
            for p in (pam, raw):
                if os.path.exists(p):
                    os.unlink(p)
            # The older netpbm formats a name asks for, against the same format streamed.
            for kind in ("ppm", "pgm", "pbm"):
                code, streamed, err = runner.run(["open", source, "-o", "-", "--format", kind])
                named = os.path.join(folder, "out." + kind)
                code2, _, err2 = runner.run(["open", source, "-o", named])
                if (code, code2) != (0, 0) or read(named) != streamed:
                    faults.append("%s as %s: exits %d %d, %s: %s %s" % (
                        label, kind, code, code2, "same" if code2 == 0 and read(named) == streamed else "differs",
                        err, err2))
                if os.path.exists(named):
                    os.unlink(named)
    if temporaries(folder) or runner.leftovers():
        faults.append("left behind: %r %r" % (temporaries(folder), runner.leftovers()))
    checks.check("an interlaced open writes the same files by place as it streams, in every mode and format",
                 faults)

    # The same in a bounded canvas memory: the files never need the canvas, the stream does.
    source = os.path.join(folder, "in.png")
    write(source, adam7_png(120, 90, 6, 8))
    env = dict(runner.env, PLUGHOST_CANVAS_MEMORY_BYTES="0")
    code, streamed, err = run_with(runner, ["open", source, "-o", "-"], env=env)
    pam = os.path.join(folder, "out.pam")
    code2, _, err2 = run_with(runner, ["open", source, "-o", pam], env=env)
    checks.check("an interlaced open beyond the canvas bound, to a stream and to a file",
                 [] if code == 0 and code2 == 0 and read(pam) == streamed and not runner.leftovers() else
                 ["exits %d %d: %s %s" % (code, code2, err, err2)])
    os.unlink(pam)

    # A failure after pieces were placed: the targets stay as they were, nothing is left.
    good = adam7_png(64, 64, 2, 8)
    ihdr_end = 8 + 25
    idat_length = int.from_bytes(good[ihdr_end:ihdr_end + 4], "big")
    broken = bytearray(good)
    # The end of the image data damaged: the last pass breaks after the first ones were placed.
    broken[ihdr_end + 8 + idat_length - 20] ^= 0xFF
    write(source, bytes(broken))
    pam, raw = os.path.join(folder, "out.pam"), os.path.join(folder, "out.raw")
    write(pam, OLD)
    write(raw, OLD)
    code, _, err = runner.run(["open", source, "-o", pam, "--raw", raw])
    faults = [] if code == 1 else ["exit %d: %s" % (code, err)]
    if read(pam) != OLD or read(raw) != OLD:
        faults.append("a target was changed")
    if sorted(os.listdir(folder)) != ["in.png", "out.pam", "out.raw"]:
        faults.append("the folder holds %r" % sorted(os.listdir(folder)))
    checks.check("an interlaced open that fails after pieces were placed leaves the targets as they were", faults)


# ---------------------------------------------------------------------------------------------------
# identity

def check_identity(runner, checks):
    folder = runner.folder("identity")
    source = os.path.join(folder, "in.png")
    code, _, err = runner.run(["save", "-", source], stdin=patterned_ppm(5, 4))
    write(os.path.join(folder, "old.pam"), OLD)
    os.link(os.path.join(folder, "old.pam"), os.path.join(folder, "hard.pam"))
    os.symlink("old.pam", os.path.join(folder, "soft.pam"))
    os.symlink("missing.pam", os.path.join(folder, "dangling.pam"))
    os.mkdir(os.path.join(folder, "sub"))
    before = sorted(os.listdir(folder))
    # Two outputs given as these names, run in the folder: one file each time.
    pairs = [
        ("y.pam", "./y.pam"),
        ("y.pam", os.path.join(folder, "y.pam")),
        ("sub/../y.pam", "y.pam"),
        ("sub//./../y.pam", "./y.pam"),
        ("old.pam", "hard.pam"),
        ("old.pam", "soft.pam"),
        ("dangling.pam", "missing.pam"),
        ("-", "/dev/stdout"),
        ("/dev/fd/1", "/proc/self/fd/1"),
    ]
    faults = []
    for a, b in pairs:
        for options in (["-o", a, "--raw", b], ["--raw", a, "--palette", b]):
            done = subprocess.run([runner.plughost, "open", source] + options, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, env=runner.env, cwd=folder, timeout=120)
            err = done.stderr.decode(errors="replace")
            if done.returncode != 2 or "given for two outputs" not in err or done.stdout:
                faults.append("%r: exit %d, %r" % (options, done.returncode, err))
    if sorted(os.listdir(folder)) != before or read(os.path.join(folder, "old.pam")) != OLD:
        faults.append("the folder now holds %r" % sorted(os.listdir(folder)))
    checks.check("two spellings of one output are a usage error, and nothing is written", faults)
    # A character device takes both outputs without losing either: /dev/null as standard output too.
    with open(os.devnull, "wb") as null:
        done = subprocess.run([runner.plughost, "open", source, "-o", "/dev/null", "--raw", "/dev/stdout"],
                              stdout=null, stderr=subprocess.PIPE, env=runner.env, cwd=folder, timeout=120)
    checks.check("/dev/null under two names is no conflict",
                 [] if done.returncode == 0 else ["exit %d: %r" % (done.returncode, done.stderr)])
    done = subprocess.run([runner.plughost, "open", source, "-o", "y.pam", "--raw", "sub/y.pam"],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=runner.env, cwd=folder, timeout=120)
    checks.check("one name in two folders is two outputs",
                 [] if done.returncode == 0 and os.path.exists(os.path.join(folder, "y.pam")) and
                 os.path.exists(os.path.join(folder, "sub", "y.pam")) else
                 ["exit %d: %r" % (done.returncode, done.stderr)])


# ---------------------------------------------------------------------------------------------------
# moved, abandoned: a save from a pipe that waits half-way, so that the check can act meanwhile

W, H = 200, 200


class HalfSave:
    """`plughost save - TARGET` fed half a PPM: it has made its temporary file and waits for rows."""

    def __init__(self, runner, target):
        self.folder = os.path.dirname(target)
        before = set(temporaries(self.folder))
        self.process = subprocess.Popen([runner.plughost, "save", "-", target], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=runner.env)
        self.process.stdin.write(b"P6\n%d %d\n255\n" % (W, H) + os.urandom(W * 3 * (H // 2)))
        self.process.stdin.flush()
        self.temporary = None
        deadline = time.time() + 30
        while time.time() < deadline and self.temporary is None:
            new = set(temporaries(self.folder)) - before
            self.temporary = new.pop() if new else None
            time.sleep(0.02)

    def finish(self, whole):
        if whole:
            self.process.stdin.write(os.urandom(W * 3 * (H - H // 2)))
        self.process.stdin.close()
        err = self.process.stderr.read().decode(errors="replace")
        self.process.stdout.close()
        return self.process.wait(), err


def check_moved(runner, checks):
    for whole in (True, False):
        parent = runner.folder("moved")
        first, second = os.path.join(parent, "photos"), os.path.join(parent, "archive")
        os.mkdir(first)
        write(os.path.join(first, "x.png"), OLD)
        write(os.path.join(first, "y.png"), OLD)
        save = HalfSave(runner, os.path.join(first, "x.png"))
        faults = [] if save.temporary else ["no temporary file was seen"]
        os.rename(first, second)
        code, err = save.finish(whole)
        held = read(os.path.join(second, "x.png"))
        if whole:
            if code != 0 or not held.startswith(SIGNATURE):
                faults.append("exit %d, the moved folder's x.png begins %r: %s" % (code, held[:8], err))
            if "was moved to %s while plughost wrote into it" % second not in err or \
                    os.path.join(second, "x.png") not in err:
                faults.append("stderr does not say where the file went: %r" % err)
        else:
            if code != 3 or held != OLD:
                faults.append("exit %d, x.png %s: %s" % (code, "kept" if held == OLD else "changed", err))
            if "was moved to %s" % second not in err or "what was there is left as it was" not in err or \
                    "no file was made" in err:
                faults.append("stderr does not say what became of it: %r" % err)
        if read(os.path.join(second, "y.png")) != OLD or sorted(os.listdir(second)) != ["x.png", "y.png"]:
            faults.append("the moved folder holds %r" % sorted(os.listdir(second)))
        if os.path.exists(first):
            faults.append("something was made at the old name %s" % first)
        checks.check("the target's folder moved during a save that %s" % ("succeeds" if whole else "fails"), faults)


def check_abandoned(runner, checks):
    folder = runner.folder("abandoned")
    target = os.path.join(folder, "x.png")
    write(target, OLD)
    small = os.path.join(folder, "small.ppm")
    write(small, patterned_ppm(3, 2))
    # Files that look like temporary files but are not plughost's, or are another target's.
    others = [".x.png.plughost-1234567", ".x.png.plughost-ABCDEF12", "x.png.plughost-12345678",
              ".y.png.plughost-12345678", ".x.png.tmp"]
    for name in others:
        write(os.path.join(folder, name), OLD)
    killed = HalfSave(runner, target)
    faults = [] if killed.temporary else ["no temporary file was seen"]
    killed.process.kill()
    killed.finish(False)
    if killed.temporary not in temporaries(folder):
        faults.append("the killed writer left no temporary file to test with")
    # The next writer of the target removes it as it makes its own, and then waits for its rows.
    living = HalfSave(runner, target)
    if killed.temporary in temporaries(folder):
        faults.append("the killed writer's temporary file is still there")
    # A third writer while the second lives: it must leave the second's file alone.
    code, _, err = runner.run(["save", small, target])
    if code != 0:
        faults.append("the third save: exit %d: %s" % (code, err))
    if living.temporary not in temporaries(folder):
        faults.append("the living writer's temporary file was removed")
    if "removed" in err:
        faults.append("the third save removed something: %r" % err)
    for name in others:
        if read(os.path.join(folder, name)) != OLD:
            faults.append("%s, not a temporary file of this target, was touched" % name)
    code, living_err = living.finish(True)
    if code != 0 or not read(target).startswith(SIGNATURE):
        faults.append("the living writer did not finish: exit %d: %s" % (code, living_err))
    if "removed %s, a temporary file that an earlier plughost left behind" % os.path.join(
            folder, killed.temporary or "?") not in living_err:
        faults.append("the removal is not said: %r" % living_err)
    left = sorted(os.listdir(folder))
    if left != sorted(others + ["small.ppm", "x.png"]):
        faults.append("the folder holds %r" % left)
    checks.check("a killed writer's temporary file goes with the next save of its target; a living one's stays",
                 faults)

    # The same in $TMPDIR: a killed open's spool of its standard input goes with the next spool.
    source = os.path.join(folder, "in.png")
    code, _, _ = runner.run(["save", small, source])
    spooling = subprocess.Popen([runner.plughost, "open", "-"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=runner.env)
    spooling.stdin.write(read(source)[:-12])  # all but IEND: it waits for the rest
    spooling.stdin.flush()
    deadline = time.time() + 30
    while not runner.leftovers() and time.time() < deadline:
        time.sleep(0.02)
    spool = runner.leftovers()
    spooling.kill()
    spooling.communicate()
    faults = [] if spool else ["no spool was seen"]
    code, _, err = runner.run(["open", "-"], stdin=read(source))
    if code != 0 or runner.leftovers():
        faults.append("exit %d, left %r: %s" % (code, runner.leftovers(), err))
    if spool and "removed %s/%s" % (runner.tmp, spool[0]) not in err:
        faults.append("the removal is not said: %r" % err)
    checks.check("a killed open's spool of standard input goes with the next spool", faults)


# ---------------------------------------------------------------------------------------------------
# links

def check_links(runner, checks):
    if os.geteuid() != 0:
        checks.skip("links planted in a shared folder", "links of another owner can only be made by root")
        return
    folder = runner.folder("links")
    os.chmod(runner.root, 0o755)
    source = os.path.join(folder, "in.ppm")
    write(source, patterned_ppm(4, 3))
    shared = os.path.join(folder, "shared")
    os.mkdir(shared)
    os.chmod(shared, 0o1777)
    owned = os.path.join(folder, "owned")  # sticky and writable by all, owned by another user
    os.mkdir(owned)
    os.chmod(owned, 0o1777)
    os.chown(owned, 4242, 4242)
    mine = os.path.join(folder, "mine.png")
    # folder, link owner, followed
    table = [(shared, 4242, False), (shared, 0, True), (owned, 4242, True), (owned, 4343, False)]
    for where, owner, followed in table:
        write(mine, OLD)
        link = os.path.join(where, "planted.png")
        if os.path.lexists(link):
            os.unlink(link)
        os.symlink(mine, link)
        os.lchown(link, owner, owner)
        faults = []
        for args in (["save", source, link], ["open", os.path.join(folder, "made.png"), "-o", link]):
            if args[0] == "open":
                runner.run(["save", source, os.path.join(folder, "made.png")])
            write(mine, OLD)
            code, _, err = runner.run(args)
            if followed:
                if code != 0 or read(mine) == OLD:
                    faults.append("%s: exit %d, not followed: %s" % (args[0], code, err))
            else:
                if code != 3 or read(mine) != OLD or "plughost does not follow such a link" not in err:
                    faults.append("%s: exit %d, %s: %s" % (args[0], code,
                                                           "kept" if read(mine) == OLD else "replaced", err))
            if not os.path.islink(link):
                faults.append("%s: the link is gone" % args[0])
        if temporaries(where) or temporaries(folder):
            faults.append("left behind: %r" % (temporaries(where) + temporaries(folder)))
        checks.check("a link in a sticky folder everyone may write to, owned by uid %d, the folder by uid %d: %s" % (
            owner, os.stat(where).st_uid, "followed" if followed else "refused"), faults)
