#!/usr/bin/env python3
"""The Python test library checked on its own, where a fault would pass for the plug-in's: the five
filters against rows worked out by hand from their definitions (a wrong predictor in both the
writer and its undoing would otherwise cancel out), their undoing over every pixel size, the
chunk reader on whole, cut, padded and damaged files, and the tally's entry runner and exit status,
which every end-to-end check's verdict comes from.

Usage: PYTHONPATH=testing check_harness.py
"""

import contextlib
import io
import random
import sys

from harness.pngchunks import HEADER_BYTES, chunks, crc_matches, header, walk
from harness.pngwriter import (FILTER_AVERAGE, FILTER_NONE, FILTER_PAETH, FILTER_SUB, FILTER_UP,
                               RGB, SIGNATURE, chunk, filter_line, ihdr, paeth, unfilter_line)
from harness.tally import DETAIL_LIMIT, Failure, Tally, run_entries

# One row of four 1-byte pixels below the row [10, 20, 30, 40]; each filter's bytes worked out by
# hand (Paeth: the predictor is b, b, b, a).
PRIOR = bytes([10, 20, 30, 40])
RAW = bytes([15, 25, 5, 200])
BY_HAND = {
    FILTER_NONE: [15, 25, 5, 200],
    FILTER_SUB: [15, 10, 236, 195],
    FILTER_UP: [5, 5, 231, 160],
    FILTER_AVERAGE: [10, 8, 234, 178],
    FILTER_PAETH: [5, 5, 231, 195],
}
# The Paeth predictor's choice, (left, above, upper left) -> predictor, with each way of breaking
# a tie: the nearest of p = a + b - c, a before b before c.
PAETH_BY_HAND = [((1, 2, 3), 1), ((5, 9, 1), 9), ((10, 20, 15), 15), ((0, 3, 2), 0), ((2, 14, 6), 14)]


def check_filters(tally):
    faults = []
    for ftype, expected in BY_HAND.items():
        filtered = filter_line(ftype, RAW, PRIOR, 1)
        if list(filtered) != expected:
            faults.append("filter %d wrote %s, not %s" % (ftype, list(filtered), expected))
        undone = unfilter_line(ftype, bytes(expected), PRIOR, 1)
        if undone != RAW:
            faults.append("filter %d undone gave %s, not %s" % (ftype, list(undone), list(RAW)))
    for (a, b, c), expected in PAETH_BY_HAND:
        if paeth(a, b, c) != expected:
            faults.append("Paeth predicts %d for %r, not %d" % (paeth(a, b, c), (a, b, c), expected))
    tally.check("filters: each type against a row worked out by hand, and Paeth's ties", faults)

    rng = random.Random(5)
    faults = []
    for bpp in (1, 2, 3, 4, 6, 8):
        for ftype in BY_HAND:
            prior = bytes(rng.randrange(256) for _ in range(bpp * 9))
            row = bytes(rng.randrange(256) for _ in range(bpp * 9))
            if unfilter_line(ftype, filter_line(ftype, row, prior, bpp), prior, bpp) != row:
                faults.append("filter %d at %d bytes a pixel does not come back" % (ftype, bpp))
    tally.check("filters: undone over every pixel size", faults)


def check_chunks(tally):
    whole = SIGNATURE + chunk(b"IHDR", ihdr(3, 2, 8, RGB, interlace=1)) + chunk(b"IDAT", b"abc") + chunk(b"IEND", b"")
    faults = []
    found = chunks(whole)
    if found is None or [c.kind for c in found] != [b"IHDR", b"IDAT", b"IEND"]:
        faults.append("a whole file reads as %r" % (found,))
    elif not all(crc_matches(c) for c in found) or found[1].data != b"abc" or found[1].at != 33:
        faults.append("a whole file's chunks are not as written: %r" % (found,))
    head = header(whole[:HEADER_BYTES - 4])
    if head is None or (head.width, head.height, head.depth, head.colour_type, head.interlace) != (3, 2, 8, RGB, 1):
        faults.append("the header of a file's head reads %r" % (head,))
    tally.check("chunks: a whole file, and its header from the head alone", faults)

    damaged = bytearray(whole)
    damaged[33 + 8] ^= 1  # the first byte of IDAT's data
    last = list(walk(whole[:-1]))[-1]
    cases = [
        ("a file cut inside its last CRC", chunks(whole[:-1]) is None and last.kind == b"IEND" and len(last.crc) == 3),
        ("bytes after the last chunk", chunks(whole + b"x") is None),
        ("no signature", chunks(b"\x00" * 8 + whole[8:]) is None and header(b"\x00" * 8 + whole[8:]) is None),
        ("a damaged data byte", not crc_matches(chunks(bytes(damaged))[1])),
        ("a first chunk that is not IHDR", header(SIGNATURE + chunk(b"IDAT", bytes(13))) is None),
    ]
    tally.check("chunks: cut, padded and damaged files are told apart",
                ["not caught: " + label for label, caught in cases if not caught])


def check_tally(tally):
    """run_entries counts each entry once, in order, a raised Failure or listed error as its fault;
    the status is 1 on a failure, 77 on a skip or when nothing ran, 0 only on passes."""
    def check(n):
        if n % 7 == 3:
            raise Failure("raised %d" % n)
        if n % 7 == 5:
            raise ValueError("bad %d" % n)
        return ["odd %d" % n] if n % 7 == 1 else []

    inner = Tally("inner")
    printed = io.StringIO()
    with contextlib.redirect_stdout(printed):
        run_entries(inner, list(range(140)), check, 8, kind=lambda n: "k%d" % (n % 2), label=str,
                    errors=(ValueError,))
    text = printed.getvalue()
    faults = []
    failing = [n for n in range(140) if n % 7 in (1, 3, 5)]
    if (inner.passed, inner.failed) != (140 - len(failing), len(failing)):
        faults.append("counted %d passed, %d failed" % (inner.passed, inner.failed))
    if inner.failures != [str(n) for n in failing]:
        faults.append("failures out of order: %r" % inner.failures[:5])
    shown = [line[5:] for line in text.splitlines() if line.startswith("FAIL ")]
    if shown != [str(n) for n in failing[:DETAIL_LIMIT]]:
        faults.append("shown failures %r" % shown[:5])
    for want in ("     raised 3", "     ValueError: bad 5", "     odd 1",
                 "... and %d more failed" % (len(failing) - DETAIL_LIMIT)):
        if want not in text.splitlines():
            faults.append("%r not printed" % want)
    if "ok   " in text:
        faults.append("passes printed one by one")
    statuses = []
    for passed, failed, skipped in ((1, 0, 0), (1, 1, 0), (1, 0, 1), (0, 0, 0), (0, 1, 1)):
        t = Tally("t")
        t.passed, t.failed, t.skipped = passed, failed, skipped
        statuses.append(t.status())
    if statuses != [0, 1, 77, 77, 1] or inner.status() != 1:
        faults.append("statuses %r" % statuses)
    tally.check("tally: entries run side by side, counted once each; the exit statuses", faults)


def main():
    tally = Tally("harness")
    check_filters(tally)
    check_chunks(tally)
    check_tally(tally)
    return tally.end()


if __name__ == "__main__":
    sys.exit(main())
