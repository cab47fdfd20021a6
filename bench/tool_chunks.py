#!/usr/bin/env python3
"""Whole-command benchmark of `plughost open` and `plughost info` on a file of millions of chunks,
beside netpbm's pngtopam.

A small picture followed by 6 000 000 tEXt chunks of 15 bytes (a 90 MB file; 600 000 with --quick),
and one with the chunks before its image data, are opened (`open F`, no output) and described
(`info F`, `info --json F`, their output into /dev/null). Each command's peak memory (maximum
resident set, measured by /usr/bin/time) and time are printed, pngtopam's beside them, and the
target ends the report as PASS/MISS rows: no command holds more than 16 MB.

Usage: tool_chunks.py --bin DIR --corpus DIR --work DIR [--quick]
"""

import os
import subprocess
import sys
import time
import zlib
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "testing"))
from harness.pngwriter import SIGNATURE, chunk, ihdr  # noqa: E402
from toolargs import tool_arguments  # noqa: E402

MEMORY_TARGET_MB = 16  # peak of open and info, text and JSON, on a file of 6 M chunks


def many_chunks(path, count, before):
    """A 10 x 10 RGB picture with `count` tEXt chunks before or after its image data."""
    rows = b"".join(b"\x00" + bytes((x * 7 + y) % 256 for x in range(30)) for y in range(10))
    header = SIGNATURE + chunk(b"IHDR", ihdr(10, 10, 8, 2))
    data = chunk(b"IDAT", zlib.compress(rows))
    text = chunk(b"tEXt", b"a\x00b")
    with open(path, "wb") as f:
        f.write(header)
        if not before:
            f.write(data)
        step = 100000
        for done in range(0, count, step):
            f.write(text * min(step, count - done))
        if before:
            f.write(data)
        f.write(chunk(b"IEND", b""))


def measured(argv, work):
    """Wall time in seconds, peak resident set in KiB and exit status of argv, output discarded."""
    report = os.path.join(work, "peak.txt")
    start = time.perf_counter()
    done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report] + argv, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL)
    took = time.perf_counter() - start
    with open(report) as f:
        peak = int(f.read().split()[-1])
    os.unlink(report)
    return took, peak, done.returncode


def main():
    args = tool_arguments()
    plughost = os.path.join(args.bin, "plughost")
    os.makedirs(args.work, exist_ok=True)
    count = 600000 if args.quick else 6000000
    rival = "/usr/bin/pngtopam" if os.path.exists("/usr/bin/pngtopam") else None
    print("Peak memory (maximum resident set, MiB) and time (s) on a file of %d tEXt chunks:" % count)
    print("%-26s %-22s %10s %8s %6s" % ("file", "command", "peak MiB", "time s", "exit"))
    worst = 0.0
    for label, before in (("chunks after the data", False), ("chunks before the data", True)):
        path = os.path.join(args.work, "chunks-%s.png" % ("before" if before else "after"))
        many_chunks(path, count, before)
        commands = [("open F", [plughost, "open", path]), ("info F", [plughost, "info", path]),
                    ("info --json F", [plughost, "info", "--json", path])]
        if rival:
            commands.append(("pngtopam F (netpbm)", [rival, path]))
        for name, argv in commands:
            took, peak, status = measured(argv, args.work)
            print("%-26s %-22s %10.1f %8.2f %6d" % (label, name, peak / 1024, took, status))
            if argv[0] == plughost:
                if status != 0:
                    sys.exit("tool_chunks: %s failed on %s (exit %d)" % (name, path, status))
                worst = max(worst, peak / 1024)
        os.unlink(path)
    print()
    ok = worst <= MEMORY_TARGET_MB
    print("%-4s %-100s %s" % ("PASS" if ok else "MISS",
                              "open and info (text, JSON) on %d chunks: peak <= %d MB" % (count, MEMORY_TARGET_MB),
                              "%.1f MiB" % worst))
    return 0


if __name__ == "__main__":
    sys.exit(main())
