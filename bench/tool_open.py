#!/usr/bin/env python3
"""Whole-command benchmark of `plughost open` with its outputs, beside netpbm's pngtopam.

For every real picture of the corpus it times, interleaved and as medians: `open F` with no output,
`open F --raw -` and `open F -o -` into a pipe that `cat` drains, `open F -o NEW.pam` (a new file in
the work folder), and `pngtopam F` into the same kind of pipe. It then measures the peak memory
(the child's maximum resident set, from wait4) of `open --raw -` and `open -o -` of a
non-interlaced RGBA picture 5120 pixels wide at two heights, pngtopam's beside it, the peak of an
Adam7 open to a regular file (whose pieces go to their places in the file, with no canvas) beside
the picture's own bytes and pngtopam's peak, and checks that
with an unusable $TMPDIR every non-interlaced open to standard output gives the bytes it gives to a
file. The targets end the report as PASS/MISS rows.

Usage: tool_open.py --bin DIR --corpus DIR --work DIR [--quick]
"""

import glob
import hashlib
import math
import os
import shutil
import statistics
import subprocess
import sys
import time
import zlib
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "testing"))
from harness.pngchunks import HEADER_BYTES, header  # noqa: E402
from harness.pngwriter import RGB_ALPHA, SIGNATURE, chunk, ihdr  # noqa: E402
from toolargs import tool_arguments  # noqa: E402

PIPE_TARGET = 1.10     # open F --raw - into a pipe, over open F with no output
FILE_TARGET = 1.15     # open F -o NEW.pam, over open F with no output
MEMORY_TARGET_MB = 16  # peak of open --raw - and -o - of a non-interlaced 5120-wide RGBA picture
# An Adam7 open to a file holds the picture once (the plug-in's buffer): its peak at most this many
# times the picture's bytes, plus ADAM7_SLACK_MIB for everything else.
ADAM7_FACTOR = 1.1
ADAM7_SLACK_MIB = 8
NO_TMPDIR = "/nonexistent/plughost-bench-no-such-folder"


def run_timed(argv, stdout_to_pipe, env=None, peak=False):
    """Runs argv with stdout into a pipe that `cat` drains (or to /dev/null); answers the wall time
    from start to exit, the peak resident set in KiB (with `peak`: measured by /usr/bin/time, whose
    child starts small, where a child forked from this large Python process would count its pages),
    the exit status."""
    report = None
    if peak:
        report = os.path.join(os.path.dirname(os.path.abspath(argv[-1])), "peak.txt")
        argv = ["/usr/bin/time", "-f", "%M", "-o", report] + argv
    if stdout_to_pipe:
        # The reader is running before the clock starts: its own start is not plughost's cost.
        read_end, write_end = os.pipe()
        drain = subprocess.Popen(["cat"], stdin=read_end, stdout=subprocess.DEVNULL)
        os.close(read_end)
        start = time.perf_counter()
        child = subprocess.Popen(argv, stdout=write_end, stderr=subprocess.DEVNULL, env=env)
        os.close(write_end)
    else:
        drain = None
        start = time.perf_counter()
        child = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    _, status, usage = os.wait4(child.pid, 0)
    took = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    if drain is not None:
        drain.wait()
    maxrss = usage.ru_maxrss
    if report is not None:
        with open(report) as f:
            maxrss = int(f.read().split()[-1])
        os.unlink(report)
    return took, maxrss, child.returncode


def geometric_mean(values):
    return math.exp(sum(math.log(v) for v in values) / len(values)) if values else float("nan")


def is_interlaced(path):
    with open(path, "rb") as f:
        found = header(f.read(HEADER_BYTES))
    return found is not None and found.interlace == 1


def rgba_png(path, width, height):
    """A non-interlaced 8-bit RGBA picture of smooth gradients and a little texture."""
    rows = []
    for y in range(height):
        base = bytes(((x * 3 + y) & 0xFF) for x in range(256)) * (width * 4 // 256)
        rows.append(b"\x01" + base[: width * 4])
    data = zlib.compress(b"".join(rows), 1)
    with open(path, "wb") as f:
        f.write(SIGNATURE + chunk(b"IHDR", ihdr(width, height, 8, RGB_ALPHA)) + chunk(b"IDAT", data) +
                chunk(b"IEND", b""))


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "--make-rgba":
        rgba_png(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
        return 0
    args = tool_arguments()
    plughost = os.path.join(args.bin, "plughost")
    pngtopam = shutil.which("pngtopam")
    work = os.path.join(args.work, "open")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    runs = 3 if args.quick else 7
    pictures = sorted(glob.glob(os.path.join(args.corpus, "real", "*.png")))
    rows = []  # (label, pass, figure)

    print("Whole-command open of the real pictures: medians of %d interleaved runs, milliseconds." % runs)
    print("Other builds may run beside this one: single figures are noisy, the ratios less so.")
    header = ("picture", "open F", "--raw - |", "-o - |", "-o NEW.pam", "pngtopam |", "raw/open", "file/open",
              "pngtopam/open")
    print("%-34s %9s %10s %9s %11s %11s %9s %9s %13s" % header)
    pipe_ratios, file_ratios, rival_ratios = [], [], []
    for picture in pictures:
        times = {k: [] for k in ("none", "raw", "pam", "file", "rival")}
        target = os.path.join(work, "new.pam")
        for _ in range(runs):
            times["none"].append(run_timed([plughost, "open", picture], False)[0])
            times["raw"].append(run_timed([plughost, "open", picture, "--raw", "-"], True)[0])
            times["pam"].append(run_timed([plughost, "open", picture, "-o", "-"], True)[0])
            if os.path.exists(target):
                os.unlink(target)
            times["file"].append(run_timed([plughost, "open", picture, "-o", target], False)[0])
            if pngtopam:
                times["rival"].append(run_timed([pngtopam, picture], True)[0])
        m = {k: statistics.median(v) if v else float("nan") for k, v in times.items()}
        pipe_ratios.append(m["raw"] / m["none"])
        file_ratios.append(m["file"] / m["none"])
        if pngtopam:
            rival_ratios.append(m["rival"] / m["none"])
        print("%-34s %9.1f %10.1f %9.1f %11.1f %11.1f %9.2f %9.2f %13.2f" % (
            os.path.basename(picture)[:34], m["none"] * 1e3, m["raw"] * 1e3, m["pam"] * 1e3, m["file"] * 1e3,
            m["rival"] * 1e3, m["raw"] / m["none"], m["file"] / m["none"], m["rival"] / m["none"]))
    if pictures:
        print("geometric means: --raw - | %.3f x open F; -o NEW.pam %.3f x; pngtopam | %.3f x" % (
            geometric_mean(pipe_ratios), geometric_mean(file_ratios), geometric_mean(rival_ratios)))
        rows.append(("open F --raw - into a pipe <= %.2f x open F (geometric mean, %d real pictures)" % (
            PIPE_TARGET, len(pictures)), geometric_mean(pipe_ratios) <= PIPE_TARGET, "%.3f" % geometric_mean(pipe_ratios)))
        rows.append(("open F -o NEW.pam <= %.2f x open F (geometric mean)" % FILE_TARGET,
                     geometric_mean(file_ratios) <= FILE_TARGET, "%.3f" % geometric_mean(file_ratios)))
    else:
        print("no real pictures in %s/real: run make bench, which fetches them" % args.corpus)
        rows.append(("open F --raw - into a pipe <= %.2f x open F" % PIPE_TARGET, False, "no pictures"))
        rows.append(("open F -o NEW.pam <= %.2f x open F" % FILE_TARGET, False, "no pictures"))

    print()
    print("Peak memory (maximum resident set of the child), MiB, a non-interlaced RGBA picture 5120 wide:")
    print("%-14s %12s %12s %14s" % ("height", "--raw - |", "-o - |", "pngtopam |"))
    peaks = []
    for height in (1440, 2880):
        path = os.path.join(work, "rgba-5120x%d.png" % height)
        subprocess.run([sys.executable, os.path.abspath(__file__), "--make-rgba", path, "5120", str(height)],
                       check=True)
        raw = run_timed([plughost, "open", path, "--raw", "-"], True, peak=True)
        pam = run_timed([plughost, "open", path, "-o", "-"], True, peak=True)
        rival = run_timed([pngtopam, path], True, peak=True) if pngtopam else (0, 0, 0)
        peaks += [raw[1] / 1024, pam[1] / 1024]
        ok = raw[2] == 0 and pam[2] == 0
        print("%-14s %12.1f %12.1f %14.1f%s" % (height, raw[1] / 1024, pam[1] / 1024, rival[1] / 1024,
                                                 "" if ok else "  (an open failed)"))
        if not ok:
            peaks.append(float("inf"))
        os.unlink(path)
    rows.append(("peak memory of open --raw - and -o - of 5120 x 1440 and 5120 x 2880 RGBA <= %d MB" %
                 MEMORY_TARGET_MB, max(peaks) <= MEMORY_TARGET_MB, "%.1f MiB at most" % max(peaks)))

    # An Adam7 open to regular files: each piece goes to its place in the outputs' temporary files.
    print()
    print("Peak memory of an Adam7 open to a file, MiB, beside the picture's bytes and pngtopam's peak:")
    print("%-26s %10s %12s %12s %18s %12s %10s" % ("picture", "bytes", "-o NEW.pam", "--raw NEW", "-o and --raw",
                                                   "pngtopam |", "limit"))
    adam7 = [("RGB", 6, 1500, 1000)] if args.quick else [("RGB", 6, 5000, 2400), ("gray", 5, 8192, 8192)]
    worst = float("-inf")
    for kind, magic, width, height in adam7:
        channels = 3 if kind == "RGB" else 1
        netpbm = os.path.join(work, "adam7.pnm")
        with open(netpbm, "wb") as f:
            f.write(b"P%d\n%d %d\n255\n" % (magic, width, height))
            line = bytes(((x * 7) ^ (x >> 3)) & 0xFF for x in range(width * channels))
            for y in range(height):
                f.write(line[y % 251:] + line[:y % 251])
        path = os.path.join(work, "adam7.png")
        subprocess.run([plughost, "save", netpbm, path, "--interlace", "adam7", "--filter", "sub"],
                       stderr=subprocess.DEVNULL, check=True)
        os.unlink(netpbm)
        picture = width * height * channels
        limit = ADAM7_FACTOR * picture / 1048576 + ADAM7_SLACK_MIB
        figures = []
        for outputs in (["-o", "new.pam"], ["--raw", "new.raw"], ["-o", "new.pam", "--raw", "new.raw"]):
            argv = [plughost, "open", path] + [o if o.startswith("-") else os.path.join(work, o) for o in outputs]
            took, peak, status = run_timed(argv, False, peak=True)
            figures.append(peak / 1024 if status == 0 else float("inf"))
            for name in ("new.pam", "new.raw"):
                if os.path.exists(os.path.join(work, name)):
                    os.unlink(os.path.join(work, name))
        rival = run_timed([pngtopam, path], True, peak=True)[1] / 1024 if pngtopam else 0
        print("%-26s %10d %12.1f %12.1f %18.1f %12.1f %10.1f" % (
            "%s %d x %d" % (kind, width, height), picture, figures[0], figures[1], figures[2], rival, limit))
        worst = max(worst, max(figures) - limit)
        os.unlink(path)
    rows.append(("peak of an Adam7 open to a file <= %.1f x the picture's bytes + %d MiB" % (ADAM7_FACTOR, ADAM7_SLACK_MIB),
                 worst <= 0, "%.1f MiB under the limit at least" % -worst if worst <= 0 else
                 "%.1f MiB over the limit" % worst))

    # With no usable temporary folder, every non-interlaced open to standard output still works and
    # gives the file's bytes.
    print()
    checked, faults = 0, []
    env = dict(os.environ, TMPDIR=NO_TMPDIR)
    for picture in pictures:
        if is_interlaced(picture):
            continue
        for flag in ("--raw", "-o"):
            target = os.path.join(work, "file.out")
            if os.path.exists(target):
                os.unlink(target)
            subprocess.run([plughost, "open", picture, flag, target], stderr=subprocess.DEVNULL, check=False)
            done = subprocess.run([plughost, "open", picture, flag, "-"], stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, env=env)
            with open(target, "rb") as f:
                same = hashlib.sha256(f.read()).digest() == hashlib.sha256(done.stdout).digest()
            checked += 1
            if done.returncode != 0 or not same:
                faults.append("%s %s" % (os.path.basename(picture), flag))
    print("with TMPDIR unusable: %d opens to standard output, %d differ from the file or fail%s" % (
        checked, len(faults), (": " + ", ".join(faults)) if faults else ""))
    rows.append(("with TMPDIR unusable every non-interlaced open to stdout works, same bytes as to a file",
                 checked > 0 and not faults, "%d of %d" % (checked - len(faults), checked)))

    print()
    for label, ok, figure in rows:
        print("%-4s %-100s %s" % ("PASS" if ok else "MISS", label, figure))
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
