#!/usr/bin/env python3
"""Writes samples/sample.png: a 64x48 RGB picture of a sunset (sky gradient, sun, hills), 8-bit,
non-interlaced, with the Paeth filter on every row.

Usage: make_sample.py [OUT.png]   (default: sample.png beside this script)
"""

import math
import os
import sys
import zlib
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "testing"))
from harness.pngwriter import FILTER_PAETH, RGB, SIGNATURE, chunk, filter_line, ihdr  # noqa: E402

WIDTH, HEIGHT = 64, 48


def mix(a, b, t):
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


def pixel(x, y):
    sky_top, sky_low, sun = (28, 36, 92), (250, 150, 80), (255, 236, 170)
    colour = mix(sky_top, sky_low, y / (HEIGHT - 1))
    d = math.hypot(x - 40, y - 30)
    if d < 8:
        colour = sun
    elif d < 14:
        colour = mix(sun, colour, (d - 8) / 6)
    hill = 36 + 5 * math.sin(x / 9.0) + 2 * math.sin(x / 3.7)
    if y > hill:
        colour = mix((40, 70, 40), (16, 32, 20), (y - hill) / (HEIGHT - hill))
    return colour


def main(argv):
    out_path = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                          "sample.png")
    stream = bytearray()
    prev = bytes(WIDTH * 3)
    for y in range(HEIGHT):
        line = bytes(v for x in range(WIDTH) for v in pixel(x, y))
        stream += bytes([FILTER_PAETH]) + filter_line(FILTER_PAETH, line, prev, 3)
        prev = line
    png = SIGNATURE + chunk(b"IHDR", ihdr(WIDTH, HEIGHT, 8, RGB)) + \
        chunk(b"IDAT", zlib.compress(bytes(stream), 9)) + chunk(b"IEND", b"")
    with open(out_path, "wb") as f:
        f.write(png)
    print("wrote %s (%d bytes)" % (out_path, len(png)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
