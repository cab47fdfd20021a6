"""Writing PNG files in small steps, for the scripts that make test files, seeds, benchmark pictures
and the sample; and the format's tables and the filters' undoing, which the readers of those files
share.

Each generator builds its own files (right or deliberately wrong) from these pieces: the chunk
framing with its CRC, the IHDR fields, sample packing, the five filter types and the Adam7 passes.
Nothing here decides what a file holds."""

import struct
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"

# Colour types, and the samples each pixel has.
GRAY, RGB, INDEXED, GRAY_ALPHA, RGB_ALPHA = 0, 2, 3, 4, 6
CHANNELS = {
    GRAY: 1,        # gray
    RGB: 3,         # red, green, blue
    INDEXED: 1,     # palette index
    GRAY_ALPHA: 2,  # gray, alpha
    RGB_ALPHA: 4,   # red, green, blue, alpha
}

# Filter types of a row's first byte.
FILTER_NONE, FILTER_SUB, FILTER_UP, FILTER_AVERAGE, FILTER_PAETH = 0, 1, 2, 3, 4

# Adam7 passes as (first column, first row, column step, row step). Each pixel of an 8 x 8 block is
# sent in the pass its number gives:
#   1 6 4 6 2 6 4 6
#   7 7 7 7 7 7 7 7
#   5 6 5 6 5 6 5 6
#   7 7 7 7 7 7 7 7
#   3 6 4 6 3 6 4 6
#   7 7 7 7 7 7 7 7
#   5 6 5 6 5 6 5 6
#   7 7 7 7 7 7 7 7
ADAM7 = [
    (0, 0, 8, 8),  # pass 1
    (4, 0, 8, 8),  # pass 2
    (0, 4, 4, 8),  # pass 3
    (2, 0, 4, 4),  # pass 4
    (0, 2, 2, 4),  # pass 5
    (1, 0, 2, 2),  # pass 6
    (0, 1, 1, 2),  # pass 7
]


def chunk(kind, data, crc=None):
    """One chunk: length, type, data and the CRC of type and data (or the CRC given, to damage it)."""
    if crc is None:
        crc = zlib.crc32(kind + data) & 0xFFFFFFFF
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", crc)


def ihdr(width, height, depth, colour_type, compression=0, filter_method=0, interlace=0):
    """The 13 bytes of IHDR's data."""
    return struct.pack(">IIBBBBB", width, height, depth, colour_type, compression, filter_method, interlace)


def pack_samples(samples, depth, padding=0):
    """Packs one row of samples big-end first; sub-byte rows end with `padding`'s bits as filler."""
    if depth == 8:
        return bytes(samples)
    if depth == 16:
        return struct.pack(">%dH" % len(samples), *samples)
    acc = 0
    for s in samples:
        acc = (acc << depth) | s
    bits = len(samples) * depth
    spare = (-bits) % 8
    acc = (acc << spare) | (padding & ((1 << spare) - 1))
    return acc.to_bytes((bits + spare) // 8, "big")


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else b if pb <= pc else c


def filter_line(ftype, line, prev, bpp):
    """Filters one row (without its type byte) against the row above (all zero for a pass's first
    row). Types above 4 are no filter: the row's bytes are written as they are, for the damaged
    files that a reader must refuse."""
    if ftype == FILTER_NONE or ftype > FILTER_PAETH:
        return bytes(line)
    out = bytearray(len(line))
    for i, x in enumerate(line):
        a = line[i - bpp] if i >= bpp else 0
        b = prev[i]
        c = prev[i - bpp] if i >= bpp else 0
        pred = (0, a, b, (a + b) >> 1, paeth(a, b, c))[ftype]
        out[i] = (x - pred) & 255
    return bytes(out)


def unfilter_line(ftype, line, prev, bpp):
    """Undoes `filter_line`: the row's bytes from its filtered bytes and the row above (all zero for
    a pass's first row). A type above 4 is taken as no filter, as `filter_line` writes it."""
    out = bytearray(line)
    n = len(out)
    if ftype == FILTER_SUB:
        for i in range(bpp, n):
            out[i] = (out[i] + out[i - bpp]) & 255
    elif ftype == FILTER_UP:
        for i in range(n):
            out[i] = (out[i] + prev[i]) & 255
    elif ftype == FILTER_AVERAGE:
        for i in range(n):
            left = out[i - bpp] if i >= bpp else 0
            out[i] = (out[i] + ((left + prev[i]) >> 1)) & 255
    elif ftype == FILTER_PAETH:
        for i in range(n):
            a = out[i - bpp] if i >= bpp else 0
            c = prev[i - bpp] if i >= bpp else 0
            out[i] = (out[i] + paeth(a, prev[i], c)) & 255
    return bytes(out)


def adam7_passes(width, height):
    """The non-empty passes as (pass number, columns, rows); a pass with no pixel sends no row."""
    passes = []
    for number, (x0, y0, dx, dy) in enumerate(ADAM7, start=1):
        cols = list(range(x0, width, dx))
        rows = list(range(y0, height, dy))
        if cols and rows:
            passes.append((number, cols, rows))
    return passes


def row_groups(width, height, interlace):
    """(columns, rows) of each group of rows the image data sends, in order: the whole image when it
    is not interlaced, else each non-empty Adam7 pass. Each group's filtering starts afresh."""
    if not interlace:
        return [(list(range(width)), list(range(height)))] if width and height else []
    return [(cols, rows) for _, cols, rows in adam7_passes(width, height)]


def row_bytes(pixels, colour_type, depth):
    """The bytes of a row of `pixels` pixels, its filter type byte not counted."""
    return (pixels * CHANNELS[colour_type] * depth + 7) // 8
