#!/usr/bin/env python3
"""The batch benchmark: a folder of small icons converted to PAM pictures by `plughost open -d -j 8`
beside `xargs -P 8` running netpbm's pngtopam over the same files (each through `sh -c` so that it
writes a file of its own, as a person's command line would), medians of a few runs side by side.

Target: plughost's time <= 0.30 x the rival's. Prints the figures and one PASS/MISS row.
Usage: tool_batch.py --bin DIR --corpus DIR --work DIR [--quick]
"""

import os
import shutil
import statistics
import subprocess
import sys
import time
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "testing"))
from harness.pngwriter import CHANNELS, FILTER_SUB, RGB, RGB_ALPHA, SIGNATURE, chunk, filter_line, ihdr  # noqa: E402
from toolargs import tool_arguments  # noqa: E402

ICONS = 3200
TARGET = 0.30


def icon(i):
    """An icon of 16 to 64 pixels a side, RGB or RGBA, with a gradient and a few shapes in it."""
    side = (16, 24, 32, 48, 64)[i % 5]
    colour_type = RGB_ALPHA if i % 3 else RGB
    channels = CHANNELS[colour_type]
    rows = []
    for y in range(side):
        line = bytearray()
        for x in range(side):
            inside = (x - side // 2) ** 2 + (y - side // 2) ** 2 < (side // 3) ** 2
            pixel = [(x * 9 + i) % 256, (y * 7) % 256, (i * 13) % 256, 255 if inside else 40][:channels]
            line += bytes(pixel)
        # the sub filter: gradients compress as real icons do
        rows.append(bytes([FILTER_SUB]) + filter_line(FILTER_SUB, line, bytes(len(line)), channels))
    return (SIGNATURE + chunk(b"IHDR", ihdr(side, side, 8, colour_type)) +
            chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b""))


def make_icons(folder):
    marker = os.path.join(folder, ".complete-%d" % ICONS)
    if os.path.exists(marker):
        return sorted(os.path.join(folder, n) for n in os.listdir(folder) if n.endswith(".png"))
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    paths = []
    for i in range(ICONS):
        path = os.path.join(folder, "icon%04d.png" % i)
        with open(path, "wb") as f:
            f.write(icon(i))
        paths.append(path)
    open(marker, "w").close()
    return paths


def timed(command, out, **kwargs):
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    begun = time.perf_counter()
    done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, **kwargs)
    elapsed = time.perf_counter() - begun
    if done.returncode != 0:
        sys.exit("tool_batch: %r failed (%d): %s" % (command[:3], done.returncode, done.stderr[-300:]))
    return elapsed


def main():
    args = tool_arguments()
    plughost = os.path.join(os.path.abspath(args.bin), "plughost")
    if shutil.which("pngtopam") is None:
        print("tool_batch: pngtopam (netpbm) is not installed; nothing measured")
        print("MISS  batch -j 8 <= %.2f x xargs -P 8 pngtopam: no rival" % TARGET)
        return 1
    work = os.path.abspath(args.work)
    icons = make_icons(os.path.join(work, "icons"))
    out = os.path.join(work, "batch-out")
    listing = b"\0".join(p.encode() for p in icons)
    rival = ["xargs", "-0", "-P", "8", "-n", "1", "sh", "-c", 'exec pngtopam "$0" > "$1/${0##*/}.pam"'.replace(
        "$1", out)]
    ours = [plughost, "open"] + icons + ["-d", out, "-j", "8", "--no-progress"]
    runs = 1 if args.quick else 5
    theirs, mine = [], []
    for _ in range(runs):
        theirs.append(timed(rival, out, input=listing))
        if len(os.listdir(out)) != len(icons):
            sys.exit("tool_batch: the rival wrote %d files for %d icons" % (len(os.listdir(out)), len(icons)))
        mine.append(timed(ours, out))
        if len(os.listdir(out)) != len(icons):
            sys.exit("tool_batch: plughost wrote %d files for %d icons" % (len(os.listdir(out)), len(icons)))
    shutil.rmtree(out, ignore_errors=True)
    a, b = statistics.median(mine), statistics.median(theirs)
    print("%d icons (16 to 64 pixels a side), median of %d run%s; the machine is shared, so figures are noisy" %
          (len(icons), runs, "" if runs == 1 else "s"))
    print("  plughost open -d -j 8          %8.3f s" % a)
    print("  xargs -P 8 pngtopam (sh -c)    %8.3f s" % b)
    print("  ratio                          %8.3f" % (a / b))
    print("%s  batch -j 8 <= %.2f x xargs -P 8 pngtopam: %.3f" % ("PASS" if a / b <= TARGET else "MISS", TARGET,
                                                                  a / b))
    return 0


if __name__ == "__main__":
    sys.exit(main())
