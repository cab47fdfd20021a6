#!/usr/bin/env python3
"""Writes the PNG test corpus: good files of every colour type, depth, size and filter, damaged files
the plug-in must refuse (among them the structures every decoder refuses), with a manifest of what
each one is.

Every file comes from the small encoder below, so that each byte of the stream (filter bytes, row
padding bits, chunk split, CRCs) is under the test's control. Beside each file that must open, the
generator writes what the host has to receive: NAME.raw (the rows in the host's layout, made from the
generator's own pixel values, not by decoding) and NAME.pal (the 768 bytes of the colour tables).

Usage: PYTHONPATH=testing make_corpus.py OUTDIR
"""

import json
import os
import random
import struct
import sys
import zlib

from harness.pngwriter import CHANNELS, SIGNATURE, adam7_passes, chunk, filter_line, ihdr, pack_samples


CANNOT_READ = -30501
READ_ERROR = -19

# Every colour type / bit depth pair that a PNG may carry.
FORMATS = [(0, 1), (0, 2), (0, 4), (0, 8), (0, 16), (2, 8), (2, 16), (3, 1), (3, 2), (3, 4), (3, 8),
           (4, 8), (4, 16), (6, 8), (6, 16)]

FORMAT_TAG = {0: "gray", 2: "rgb", 3: "index", 4: "grayalpha", 6: "rgba"}



# ---------------------------------------------------------------------------------------------------
# Pictures: the pixel values a file is made from.

class Picture:
    """Sample values of one image, rows of interleaved channel samples, plus its palette if any."""

    def __init__(self, colour_type, depth, width, height, rows, palette=None):
        self.colour_type = colour_type
        self.depth = depth
        self.width = width
        self.height = height
        self.rows = rows
        self.palette = palette


def random_rows(colour_type, depth, width, height, rng, smooth=False):
    """Seeded pixel content: pure noise, or a gradient with a little noise so filters have work."""
    channels = CHANNELS[colour_type]
    top = (1 << depth) - 1
    per_row = width * channels
    rows = []
    for y in range(height):
        if depth == 8 and not smooth:
            rows.append(list(rng.randbytes(per_row)))
        elif depth == 16 and not smooth:
            raw = rng.randbytes(per_row * 2)
            rows.append(list(struct.unpack(">%dH" % per_row, raw)))
        elif not smooth:
            rows.append([rng.randrange(top + 1) for _ in range(per_row)])
        else:
            row = []
            for x in range(width):
                for c in range(channels):
                    base = (x * 7 + y * 5 + c * 40) % (top + 1) if top < 255 else \
                        ((x * 3 + y * 2 + c * 50) * (top // 255)) % (top + 1)
                    jitter = rng.randrange(3) - 1
                    row.append(min(top, max(0, base + jitter)))
            rows.append(row)
    return rows


def random_palette(count, rng):
    return [tuple(rng.randbytes(3)) for _ in range(count)]


def make_picture(colour_type, depth, width, height, rng, smooth=False, palette_size=None):
    rows = random_rows(colour_type, depth, width, height, rng, smooth)
    palette = None
    if colour_type == 3:
        palette = random_palette(palette_size if palette_size is not None else 1 << depth, rng)
    return Picture(colour_type, depth, width, height, rows, palette)


# ---------------------------------------------------------------------------------------------------
# Scanlines: packing, the five filters and Adam7.

class Strategy:
    """Which filter type each row gets: fixed, cycling 0..4 from an offset, seeded random, or a list
    of explicit types (cycled)."""

    def __init__(self, kind, value=0):
        self.kind = kind
        self.value = value
        self.rng = random.Random(value) if kind == "random" else None

    def pick(self, k):
        if self.kind == "fixed":
            return self.value
        if self.kind == "cycle":
            return (self.value + k) % 5
        if self.kind == "list":
            return self.value[k % len(self.value)]
        return self.rng.randrange(5)

    def label(self):
        if self.kind == "list":
            return "list" + "".join(str(t) for t in self.value)
        return "%s%d" % (self.kind, self.value)


class Encoded:
    """The filtered scanlines of a picture and what came out of making them."""

    def __init__(self):
        self.stream = bytearray()    # filter byte + filtered row, for every row sent
        self.filters = []            # filter type of every row, in stream order
        self.file_rows = []          # non-interlaced: the packed rows as the file holds them
        self.row_ends = []           # offset in stream after each row (for cutting a row off)
        self.places = []             # (Adam7 pass 1..7 or None, row in the pass, picture row) of each row


def encode_scanlines(pic, interlace, strategy, pad_rng):
    channels = CHANNELS[pic.colour_type]
    bits_per_pixel = channels * pic.depth
    bpp = max(1, bits_per_pixel // 8)
    enc = Encoded()
    k = 0
    if interlace:
        groups = []
        for number, cols, rows in adam7_passes(pic.width, pic.height):
            lines = []
            for y in rows:
                src = pic.rows[y]
                samples = []
                for x in cols:
                    samples.extend(src[x * channels:(x + 1) * channels])
                lines.append(samples)
            groups.append((number, rows, lines))
    else:
        groups = [(None, range(pic.height), pic.rows)]
    for number, picture_rows, lines in groups:
        prev = None
        for in_pass, samples in enumerate(lines):
            enc.places.append((number, in_pass, picture_rows[in_pass]))
            line = pack_samples(samples, pic.depth, pad_rng.randrange(256))
            if not interlace:
                enc.file_rows.append(line)
            if prev is None:
                prev = bytes(len(line))
            ftype = strategy.pick(k)
            k += 1
            enc.stream.append(ftype)
            enc.stream += filter_line(ftype, line, prev, bpp)
            enc.filters.append(ftype)
            enc.row_ends.append(len(enc.stream))
            prev = line
    return enc


def expected_filter(filters, interlace):
    """The filter value the plug-in reports: the one type all rows share, else 5 (adaptive); for an
    interlaced file, the type of the last row sent."""
    if interlace:
        return filters[-1]
    return filters[0] if all(f == filters[0] for f in filters) else 5


# ---------------------------------------------------------------------------------------------------
# What the host must receive.

def host_layout(colour_type, depth, width):
    """(mode, planes, rowStride) for a format."""
    if colour_type == 0 and depth == 1:
        return "bitmap", 1, (width + 7) // 8
    if colour_type == 0:
        return "grayscale", 1, width
    if colour_type == 3:
        return "indexed", 1, width
    if colour_type == 4:
        return "grayscale", 2, 2 * width
    if colour_type == 2:
        return "rgb", 3, 3 * width
    return "rgb", 4, 4 * width


def host_rows(pic, enc, interlace):
    """The host's rows from the picture's own values: 1-bit gray packed as the file has it (padding
    included where the file defines it), 2/4-bit gray scaled to 8, 16-bit cut to the high byte,
    indices one a byte."""
    out = bytearray()
    ct, depth = pic.colour_type, pic.depth
    for y, samples in enumerate(pic.rows):
        if ct == 0 and depth == 1:
            out += enc.file_rows[y] if not interlace else pack_samples(samples, 1, 0)
        elif depth == 16:
            out += bytes(s >> 8 for s in samples)
        elif ct == 0 and depth in (2, 4):
            scale = 85 if depth == 2 else 17
            out += bytes(s * scale for s in samples)
        else:
            out += bytes(samples)
    return bytes(out)


def host_palette(entries):
    """The 768 bytes of the colour tables for the first PLTE's entries (at most 256)."""
    table = bytearray(768)
    for i, (r, g, b) in enumerate(entries[:256]):
        table[i], table[256 + i], table[512 + i] = r, g, b
    return bytes(table)


# ---------------------------------------------------------------------------------------------------
# Chunks and files.

def plte_bytes(entries):
    return b"".join(bytes(e) for e in entries)


def split_idat(data, size=None, zero_between=False, zero_around=False):
    """IDAT chunks carrying `data`: one chunk, or pieces of `size` bytes, optionally with zero-length
    IDATs between the pieces and before the first / after the last."""
    pieces = [data] if size is None else [data[i:i + size] for i in range(0, len(data), size)]
    out = []
    if zero_around:
        out.append(chunk(b"IDAT", b""))
    for i, p in enumerate(pieces):
        if zero_between and i:
            out.append(chunk(b"IDAT", b""))
        out.append(chunk(b"IDAT", p))
    if zero_around:
        out.append(chunk(b"IDAT", b""))
    return out


class Corpus:
    """Collects the files and their manifest entries."""

    def __init__(self, outdir):
        self.outdir = outdir
        self.entries = []
        self.names = set()
        self.written = set()

    def _write(self, name, suffix, data):
        # Written aside and renamed into place, so that a check running over the same folder never
        # sees a half-written or missing file.
        path = os.path.join(self.outdir, name + suffix)
        self.written.add(name + suffix)
        with open(path + ".tmp", "wb") as f:
            f.write(data)
        os.replace(path + ".tmp", path)

    def add_valid(self, name, group, desc, pic, enc, interlace, data, palette_entries,
                  filter_value=None, oracle=True, pair=None):
        assert name not in self.names, name
        self.names.add(name)
        mode, planes, stride = host_layout(pic.colour_type, pic.depth, pic.width)
        self._write(name, ".png", data)
        self._write(name, ".raw", host_rows(pic, enc, interlace))
        self._write(name, ".pal", host_palette(palette_entries or []))
        self.entries.append({
            "name": name, "group": group, "desc": desc,
            "colourType": pic.colour_type, "bitDepth": pic.depth,
            "width": pic.width, "height": pic.height, "interlace": interlace,
            "mode": mode, "planes": planes, "rowStride": stride,
            "paletteCount": min(len(palette_entries or []), 256),
            "filter": expected_filter(enc.filters, interlace) if filter_value is None else filter_value,
            "oracle": oracle, "pair": pair,
        })

    def add_refusal(self, name, desc, data, result=CANNOT_READ, stream_damage=False, words=None, strict=False):
        """`words`: what plughost's explanation of the failure starts with, when the test pins it.
        `strict`: a structure every decoder refuses, libpng (the oracle, as it is) included."""
        assert name not in self.names, name
        self.names.add(name)
        self._write(name, ".png", data)
        self.entries.append({"name": name, "group": "refusal", "desc": desc, "result": result,
                             "streamDamage": stream_damage, "words": words, "strict": strict})

    def finish(self):
        self._write("manifest", ".json", (json.dumps({"files": self.entries}, indent=1) + "\n").encode())
        for old in os.listdir(self.outdir):
            if old.endswith((".png", ".raw", ".pal")) and old not in self.written:
                os.remove(os.path.join(self.outdir, old))


def standard_file(pic, enc, interlace, *, header=None, before=(), palette="auto", idats=None,
                  after=(), iend=True, level=6, compressed=None):
    """Signature, IHDR, extra chunks, PLTE, more extra chunks, IDATs, chunks after, IEND.
    `before` entries are (position, bytes) with position 'pre' (before PLTE) or 'post' (after)."""
    if header is None:
        header = chunk(b"IHDR", ihdr(pic.width, pic.height, pic.depth, pic.colour_type,
                                     interlace=interlace))
    out = [SIGNATURE, header]
    out += [c for where, c in before if where == "pre"]
    if palette == "auto":
        if pic.palette is not None:
            out.append(chunk(b"PLTE", plte_bytes(pic.palette)))
    elif palette is not None:
        out.append(palette)
    out += [c for where, c in before if where == "post"]
    if idats is None:
        data = compressed if compressed is not None else zlib.compress(bytes(enc.stream), level)
        idats = split_idat(data, size=8192)
    out += idats
    out += list(after)
    if iend:
        out.append(chunk(b"IEND", b""))
    return b"".join(out)


# ---------------------------------------------------------------------------------------------------
# The corpus.

STRATEGIES = [Strategy("fixed", t) for t in range(5)] + [Strategy("cycle", t) for t in range(5)] + \
             [Strategy("random", 1), Strategy("random", 2)]


def fmt_name(ct, depth):
    return "%s%d" % (FORMAT_TAG[ct], depth)


def sweep(corpus):
    """Every format, plain and Adam7: all widths 1..17 at two heights and all heights 1..17 at two
    widths, with the filter strategies dealt out in turn so that every format gets every one."""
    for ct, depth in FORMATS:
        for interlace in (0, 1):
            sizes = [(w, h) for h in (2, 9) for w in range(1, 18)]
            sizes += [(w, h) for w in (3, 10) for h in range(1, 18) if (w, h) not in sizes]
            for i, (w, h) in enumerate(sizes):
                seed = hash_seed(ct, depth, interlace, w, h)
                rng = random.Random(seed)
                strategy = STRATEGIES[(i + depth + ct) % len(STRATEGIES)]
                strategy = Strategy(strategy.kind, strategy.value)
                pic = make_picture(ct, depth, w, h, rng, smooth=(i % 3 == 2))
                enc = encode_scanlines(pic, interlace, strategy, rng)
                name = "%s_%s_%dx%d_%s" % (fmt_name(ct, depth), "adam7" if interlace else "plain",
                                           w, h, strategy.label())
                desc = "%s %d-bit %s %dx%d, filters %s" % (FORMAT_TAG[ct], depth,
                                                          "Adam7" if interlace else "non-interlaced",
                                                          w, h, strategy.label())
                corpus.add_valid(name, "sweep", desc, pic, enc, interlace,
                                 standard_file(pic, enc, interlace), pic.palette)


def hash_seed(*parts):
    """A seed that depends only on the parts, the same in every run and Python version."""
    return zlib.crc32(repr(parts).encode())


def simple(corpus, name, group, desc, ct, depth, w, h, interlace=0, strategy=None, smooth=False,
           palette_size=None, pair=None, **file_args):
    rng = random.Random(hash_seed(name))
    pic = make_picture(ct, depth, w, h, rng, smooth=smooth, palette_size=palette_size)
    enc = encode_scanlines(pic, interlace, strategy or Strategy("cycle", 0), rng)
    corpus.add_valid(name, group, desc, pic, enc, interlace,
                     standard_file(pic, enc, interlace, **file_args), pic.palette, pair=pair)
    return pic, enc


def large(corpus):
    """Bigger pictures, and the height pairs that show row buffers do not grow with the height."""
    simple(corpus, "large_rgb8_300x200_plain", "large", "RGB 8-bit 300x200, filters cycled",
           2, 8, 300, 200, smooth=True)
    simple(corpus, "large_rgb8_300x200_adam7", "large", "RGB 8-bit 300x200 Adam7, random filters",
           2, 8, 300, 200, interlace=1, strategy=Strategy("random", 7), smooth=True)
    simple(corpus, "large_rgba16_300x200_adam7", "large", "RGBA 16-bit 300x200 Adam7, Paeth",
           6, 16, 300, 200, interlace=1, strategy=Strategy("fixed", 4))
    simple(corpus, "large_index4_300x200_adam7", "large", "indexed 4-bit 300x200 Adam7",
           3, 4, 300, 200, interlace=1)
    simple(corpus, "large_gray1_1000x3_plain", "large", "gray 1-bit 1000x3, Sub", 0, 1, 1000, 3,
           strategy=Strategy("fixed", 1))
    simple(corpus, "large_grayalpha16_1000x3_adam7", "large", "gray+alpha 16-bit 1000x3 Adam7",
           4, 16, 1000, 3, interlace=1)
    simple(corpus, "large_gray16_32767x1_plain", "large",
           "gray 16-bit, the widest width (32767), a 65534-byte row", 0, 16, 32767, 1, smooth=True)
    simple(corpus, "large_rgb8_21845x2_plain", "large",
           "RGB 8-bit 21845x2: a row of exactly 65535 bytes, the longest allowed", 2, 8, 21845, 2,
           smooth=True)
    simple(corpus, "large_gray8_1x32767_plain", "large", "gray 8-bit 1x32767, the tallest height",
           0, 8, 1, 32767, strategy=Strategy("random", 3))
    for ct, depth, strategy in ((2, 8, Strategy("cycle", 2)), (6, 16, Strategy("fixed", 3)),
                                (0, 1, Strategy("random", 4)), (3, 2, Strategy("fixed", 2))):
        tag = fmt_name(ct, depth)
        for h in (3, 3000):
            simple(corpus, "tall_%s_64x%d_plain" % (tag, h), "tall",
                   "%s 64x%d non-interlaced, for the buffer peak against the height" % (tag, h),
                   ct, depth, 64, h, strategy=Strategy(strategy.kind, strategy.value),
                   smooth=True, pair="tall_" + tag)
    simple(corpus, "tall_gray8_64x3000_adam7", "tall", "gray 8-bit 64x3000 Adam7", 0, 8, 64, 3000,
           interlace=1, smooth=True)


def structure(corpus):
    """Good files with unusual but legal (or tolerated) chunk structure."""
    # IDAT pieces.
    for name, ct, depth, w, h, il, split in (
            ("idat_1byte_gray8_13x7", 0, 8, 13, 7, 0, dict(size=1)),
            ("idat_1byte_rgba8_9x9_adam7", 6, 8, 9, 9, 1, dict(size=1)),
            ("idat_zero_between_rgb16_11x5", 2, 16, 11, 5, 0, dict(size=40, zero_between=True)),
            ("idat_zero_around_index2_17x6", 3, 2, 17, 6, 0,
             dict(size=7, zero_between=True, zero_around=True)),
            ("idat_1byte_zero_gray1_17x17_adam7", 0, 1, 17, 17, 1,
             dict(size=1, zero_between=True, zero_around=True))):
        rng = random.Random(hash_seed(name))
        pic = make_picture(ct, depth, w, h, rng)
        enc = encode_scanlines(pic, il, Strategy("cycle", 1), rng)
        idats = split_idat(zlib.compress(bytes(enc.stream)), **split)
        desc = "IDAT split: %s" % ", ".join("%s=%s" % kv for kv in sorted(split.items()))
        corpus.add_valid(name, "structure", desc, pic, enc, il,
                         standard_file(pic, enc, il, idats=idats), pic.palette)

    # Short palettes, with indices that point past their end.
    for depth, count in ((1, 1), (2, 3), (4, 5), (8, 17)):
        simple(corpus, "palette_short_index%d_%dentries" % (depth, count), "palette",
               "indexed %d-bit with %d palette entries, indices beyond them" % (depth, count),
               3, depth, 12, 5, palette_size=count)

    # A second PLTE: it is not known which one the picture means, so every decoder refuses it.
    for ct, depth in ((3, 4), (2, 8)):
        rng = random.Random(hash_seed("palette_second", ct))
        pic = make_picture(ct, depth, 9, 4, rng)
        enc = encode_scanlines(pic, 0, Strategy("fixed", 0), rng)
        first = chunk(b"PLTE", plte_bytes(random_palette(16, rng)))
        second = chunk(b"PLTE", plte_bytes(random_palette(16, rng)))
        corpus.add_refusal("palette_second_plte_%s" % fmt_name(ct, depth), "a second, different PLTE after the first",
                           standard_file(pic, enc, 0, palette=first, before=[("post", second)]),
                           words="damaged: a second PLTE palette at byte", strict=True)

    # 300 entries: the tables take the first 256 of an RGB file's; an indexed picture's palette of
    # more colours than its indices can name is refused.
    for ct, depth in ((3, 8), (2, 8)):
        rng = random.Random(hash_seed("palette300", ct))
        pic = make_picture(ct, depth, 10, 4, rng)
        entries = random_palette(300, rng)
        enc = encode_scanlines(pic, 0, Strategy("cycle", 3), rng)
        data = standard_file(pic, enc, 0, palette=chunk(b"PLTE", plte_bytes(entries)))
        if ct == 3:
            corpus.add_refusal("palette_300_entries_%s" % fmt_name(ct, depth), "PLTE of 300 entries", data,
                               words="damaged: the PLTE palette at byte 33 has 300 entries", strict=True)
        else:
            corpus.add_valid("palette_300_entries_%s" % fmt_name(ct, depth), "palette",
                             "PLTE of 300 entries (the tables take 256)", pic, enc, 0, data, entries)

    # A PLTE of length 10: three entries, the last byte skipped.
    rng = random.Random(hash_seed("palette10"))
    pic = make_picture(3, 2, 7, 3, rng, palette_size=3)
    enc = encode_scanlines(pic, 0, Strategy("fixed", 4), rng)
    body = plte_bytes(pic.palette) + b"\x5a"
    corpus.add_valid("palette_length10_index2", "palette", "PLTE of 10 bytes: 3 entries and a spare byte",
                     pic, enc, 0, standard_file(pic, enc, 0, palette=chunk(b"PLTE", body)), pic.palette)

    # A PLTE in a file that is not indexed still fills the tables.
    for ct, depth, il in ((0, 8, 0), (0, 1, 1), (2, 8, 0), (4, 16, 0), (6, 8, 1)):
        rng = random.Random(hash_seed("plte_in", ct, depth))
        pic = make_picture(ct, depth, 6, 5, rng)
        entries = random_palette(1 + rng.randrange(256), rng)
        enc = encode_scanlines(pic, il, Strategy("random", 9), rng)
        corpus.add_valid("palette_in_%s%s" % (fmt_name(ct, depth), "_adam7" if il else ""), "palette",
                         "a %d-entry PLTE in a %s file" % (len(entries), fmt_name(ct, depth)),
                         pic, enc, il,
                         standard_file(pic, enc, il, palette=chunk(b"PLTE", plte_bytes(entries))),
                         entries)

    # Ancillary chunks before IDAT, one kind per file, then all together; and a second IHDR.
    def trns_for(pic, rng):
        if pic.colour_type == 3:
            return chunk(b"tRNS", bytes(rng.randbytes(len(pic.palette))))
        if pic.colour_type == 0:
            return chunk(b"tRNS", struct.pack(">H", pic.rows[0][0]))
        if pic.colour_type == 2:
            return chunk(b"tRNS", struct.pack(">HHH", *pic.rows[0][:3]))
        return None

    ancillaries = {
        "trns": lambda pic, rng: [("post", trns_for(pic, rng))],
        "gama": lambda pic, rng: [("pre", chunk(b"gAMA", struct.pack(">I", 45455)))],
        "text": lambda pic, rng: [("pre", chunk(b"tEXt", b"Comment\x00made by the corpus generator")),
                                  ("post", chunk(b"tEXt", b"Title\x00after the palette"))],
        "private": lambda pic, rng: [("pre", chunk(b"prIv", bytes(rng.randbytes(37))))],
        "second_ihdr": lambda pic, rng: [("post", chunk(b"IHDR", ihdr(pic.width + 3, pic.height * 2,
                                                                      8, 6)))],
    }
    cases = [("trns", 0, 2, 0), ("trns", 0, 8, 1), ("trns", 3, 4, 0), ("trns", 2, 16, 0),
             ("gama", 2, 8, 0), ("text", 3, 8, 0), ("private", 4, 8, 1), ("second_ihdr", 0, 4, 0),
             ("second_ihdr", 3, 8, 1)]
    for kind, ct, depth, il in cases:
        rng = random.Random(hash_seed("anc", kind, ct, depth))
        pic = make_picture(ct, depth, 11, 6, rng)
        enc = encode_scanlines(pic, il, Strategy("cycle", 2), rng)
        extra = [c for c in ancillaries[kind](pic, rng) if c[1] is not None]
        name = "chunk_%s_%s%s" % (kind, fmt_name(ct, depth), "_adam7" if il else "")
        data = standard_file(pic, enc, il, before=extra)
        # A second header: which of the two describes the picture is not known.
        if kind == "second_ihdr":
            corpus.add_refusal(name, "a second IHDR before IDAT", data, words="damaged: a second IHDR header at byte",
                               strict=True)
            continue
        corpus.add_valid(name, "structure", "%s chunk(s) before IDAT" % kind, pic, enc, il, data, pic.palette)
    rng = random.Random(hash_seed("anc_all"))
    pic = make_picture(3, 2, 15, 8, rng)
    enc = encode_scanlines(pic, 0, Strategy("random", 5), rng)
    extra = []
    for kind in ("gama", "text", "private", "trns"):
        extra += ancillaries[kind](pic, rng)
    after = [chunk(b"tEXt", b"Comment\x00after the pixels"), chunk(b"prIv", b"tail")]
    corpus.add_valid("chunk_all_index2", "structure",
                     "gAMA, tEXt, private and tRNS before IDAT; tEXt, private after",
                     pic, enc, 0, standard_file(pic, enc, 0, before=extra, after=after), pic.palette)

    # No IEND.
    for ct, depth, il in ((0, 16, 0), (3, 1, 1)):
        rng = random.Random(hash_seed("noiend", ct, depth))
        pic = make_picture(ct, depth, 14, 9, rng)
        enc = encode_scanlines(pic, il, Strategy("random", 6), rng)
        corpus.add_valid("no_iend_%s%s" % (fmt_name(ct, depth), "_adam7" if il else ""), "structure",
                         "the file ends after the last IDAT", pic, enc, il,
                         standard_file(pic, enc, il, iend=False), pic.palette)

    # Garbage after the end of the zlib stream: in the same IDAT, and in an IDAT of its own.
    for variant, ct, depth, il in (("same_idat", 2, 8, 0), ("own_idat", 0, 4, 1), ("both", 6, 16, 0)):
        rng = random.Random(hash_seed("garbage", variant))
        pic = make_picture(ct, depth, 9, 7, rng)
        enc = encode_scanlines(pic, il, Strategy("cycle", 0), rng)
        data = zlib.compress(bytes(enc.stream))
        junk = bytes(rng.randbytes(23))
        if variant == "same_idat":
            idats = [chunk(b"IDAT", data + junk)]
        elif variant == "own_idat":
            idats = [chunk(b"IDAT", data), chunk(b"IDAT", junk)]
        else:
            idats = [chunk(b"IDAT", data[:5]), chunk(b"IDAT", data[5:] + junk[:4]),
                     chunk(b"IDAT", junk[4:])]
        corpus.add_valid("zlib_garbage_after_%s_%s%s" % (variant, fmt_name(ct, depth),
                                                         "_adam7" if il else ""),
                         "structure", "bytes after the end of the zlib stream (%s)" % variant,
                         pic, enc, il, standard_file(pic, enc, il, idats=idats), pic.palette)

    # Stored and best-compression deflate streams.
    for level in (0, 9):
        simple(corpus, "zlib_level%d_rgb16_13x11" % level, "structure", "zlib level %d" % level,
               2, 16, 13, 11, level=level)


def oddities(corpus):
    """Headers that name methods PNG does not define: every decoder refuses them, the plug-in too."""
    for comp, filt, ct, depth, il in ((1, 0, 2, 8, 0), (0, 1, 0, 8, 0), (1, 1, 3, 4, 1), (0, 64, 6, 8, 0)):
        name = "ihdr_compression%d_filter%d_%s%s" % (comp, filt, fmt_name(ct, depth),
                                                     "_adam7" if il else "")
        rng = random.Random(hash_seed(name))
        pic = make_picture(ct, depth, 10, 6, rng)
        enc = encode_scanlines(pic, il, Strategy("cycle", 1), rng)
        header = chunk(b"IHDR", ihdr(10, 6, depth, ct, comp, filt, il))
        words = "damaged: the header gives %s method %d" % (("compression", comp) if comp else ("filter", filt))
        corpus.add_refusal(name, "IHDR compression method %d, filter method %d" % (comp, filt),
                           standard_file(pic, enc, il, header=header), words=words, strict=True)


def filter_type_words(enc):
    """What plughost says of the first row whose filter byte is no filter type."""
    k = next(i for i, t in enumerate(enc.filters) if t > 4)
    number, in_pass, row = enc.places[k]
    where = "row %d" % row if number is None else "row %d of Adam7 pass %d (picture row %d)" % (in_pass, number, row)
    return "damaged: %s has filter type %d" % (where, enc.filters[k])


def critical_structure(corpus):
    """Structure no picture can be shown from, refused by the plug-in and named by plughost: a row
    whose filter byte is no filter type, a critical chunk the reader does not know before the image
    data (a palette's type damaged among them), an indexed picture without a palette."""
    for name, ct, depth, w, h, il, types in (
            ("filter9_all_rows_gray8", 0, 8, 9, 5, 0, [9]),
            ("filter9_one_row_rgb8", 2, 8, 7, 6, 0, [1, 2, 9, 3, 4, 0]),
            ("filter9_first_row_index4", 3, 4, 13, 4, 0, [9, 4, 4, 4]),
            ("filter5_last_row_gray16", 0, 16, 5, 4, 0, [1, 2, 3, 5]),
            ("filter255_row3_bitmap", 0, 1, 17, 5, 0, [0, 4, 1, 255, 0]),
            ("filter9_last_row_adam7_rgba8", 6, 8, 8, 8, 1, [2, 3, 4, 1, 9]),
            ("filter7_pass6_adam7_index2", 3, 2, 6, 5, 1, [0, 1, 2, 3, 4, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0])):
        rng = random.Random(hash_seed(name))
        pic = make_picture(ct, depth, w, h, rng)
        enc = encode_scanlines(pic, il, Strategy("list", types), rng)
        corpus.add_refusal(name, "filter type above 4 in rows (%s)" % ",".join(map(str, enc.filters)),
                           standard_file(pic, enc, il), stream_damage=True, words=filter_type_words(enc))

    # Far into a larger image, past many IDATs and more than one 64 KiB of inflated rows.
    name = "filter9_row250_gray8_300x300"
    rng = random.Random(hash_seed(name))
    pic = make_picture(0, 8, 300, 300, rng)
    enc = encode_scanlines(pic, 0, Strategy("list", [t % 5 for t in range(250)] + [9] + [1] * 49), rng)
    corpus.add_refusal(name, "filter type 9 in row 250 of 300, the stream in IDATs of 997 bytes",
                       standard_file(pic, enc, 0, idats=split_idat(zlib.compress(bytes(enc.stream), 6), size=997)),
                       stream_damage=True, words=filter_type_words(enc))

    rng = random.Random(hash_seed("critical structure"))
    pic = make_picture(3, 8, 6, 5, rng)
    enc = encode_scanlines(pic, 0, Strategy("cycle", 0), rng)
    good = standard_file(pic, enc, 0)
    plte_at = 8 + 25
    assert good[plte_at + 4:plte_at + 8] == b"PLTE"
    body = plte_bytes(pic.palette)
    for name, ctype, crc in (("pltd_crc_right", b"PLTD", "right"), ("pltd_crc_old", b"PLTD", "old"),
                             ("qlte_crc_old", b"QLTE", "old"), ("pltE_reserved_bit", b"PlTE", "old")):
        old_crc = zlib.crc32(b"PLTE" + body) & 0xFFFFFFFF
        bad = good[:plte_at] + chunk(ctype, body, crc=old_crc if crc == "old" else None) + \
            good[plte_at + 12 + len(body):]
        corpus.add_refusal("critical_%s_index8" % name, "the PLTE type damaged to %s, its CRC %s" % (
            ctype.decode(), crc), bad, words="damaged: an unknown critical chunk %s at byte %d" % (
                ctype.decode(), plte_at))
    bad = good[:plte_at] + chunk(b"pLTE", body) + good[plte_at + 12 + len(body):]
    corpus.add_refusal("critical_plte_ancillary_index8", "the PLTE type damaged to pLTE, an ancillary chunk",
                       bad, words="damaged: an indexed picture without a palette")
    corpus.add_refusal("critical_no_plte_index8", "an indexed picture without PLTE",
                       good[:plte_at] + good[plte_at + 12 + len(body):],
                       words="damaged: an indexed picture without a palette")
    corpus.add_refusal("critical_empty_plte_index8", "an indexed picture whose PLTE is empty",
                       good[:plte_at] + chunk(b"PLTE", b"") + good[plte_at + 12 + len(body):],
                       words="damaged: an indexed picture without a palette")
    gpic = make_picture(2, 8, 4, 3, rng)
    genc = encode_scanlines(gpic, 1, Strategy("cycle", 2), rng)
    text_at = 8 + 25
    corpus.add_refusal("critical_unknown_chunk_rgb8_adam7", "an unknown critical chunk before the image data",
                       standard_file(gpic, genc, 1, before=[("pre", chunk(b"ZZZZ", b"\x01\x02"))]),
                       words="damaged: an unknown critical chunk ZZZZ at byte %d" % text_at)


def refusals(corpus):
    """Damaged or unsupported files, each with the result the plug-in must give."""
    rng = random.Random(hash_seed("refusals"))
    pic = make_picture(0, 8, 8, 4, rng)
    enc = encode_scanlines(pic, 0, Strategy("cycle", 0), rng)
    good = standard_file(pic, enc, 0)
    zdata = zlib.compress(bytes(enc.stream))
    head = SIGNATURE + chunk(b"IHDR", ihdr(8, 4, 8, 0))
    idat = chunk(b"IDAT", zdata)
    iend = chunk(b"IEND", b"")

    def with_header(width, height, depth, ct, interlace=0, payload=b"\x00" * 64):
        return SIGNATURE + chunk(b"IHDR", ihdr(width, height, depth, ct, 0, 0, interlace)) + \
            chunk(b"IDAT", zlib.compress(payload)) + iend

    corpus.add_refusal("not_png_text", "a text file", b"This is a plain text file, not a picture.\n" * 4)
    for i in range(8):
        bad = bytearray(good)
        bad[i] ^= 0x01
        corpus.add_refusal("signature_byte%d" % i, "signature byte %d changed" % i, bytes(bad))
    corpus.add_refusal("short_7_bytes", "a 7-byte file (the signature less its last byte)", SIGNATURE[:7])
    corpus.add_refusal("signature_only", "the signature and nothing else", SIGNATURE)
    corpus.add_refusal("empty_file", "a file of no bytes", b"")
    corpus.add_refusal("first_chunk_gama", "the first chunk is gAMA, IHDR after it",
                       SIGNATURE + chunk(b"gAMA", struct.pack(">I", 45455)) +
                       chunk(b"IHDR", ihdr(8, 4, 8, 0)) + idat + iend)
    # An IHDR of another length than 13, even one whose 13 bytes are followed by their own CRC.
    header13 = ihdr(8, 4, 8, 0)
    for name, body in (("ihdr_length12", header13[:12]), ("ihdr_length14", header13 + b"\0"),
                       ("ihdr_length17_inner_crc", header13 + struct.pack(">I", zlib.crc32(b"IHDR" + header13))),
                       # read as 13 bytes and a CRC: a sound header, then an empty tEXt
                       ("ihdr_length25_inner_text", header13 + struct.pack(">I", zlib.crc32(b"IHDR" + header13)) +
                        struct.pack(">I", 0) + b"tEXt")):
        corpus.add_refusal(name, "IHDR with a length of %d" % len(body), SIGNATURE + chunk(b"IHDR", body) + idat + iend,
                           words="damaged: the IHDR header chunk is %d bytes long, not 13" % len(body))
    corpus.add_refusal("ihdr_cut_by_eof", "the file ends inside IHDR", head[:8 + 8 + 6])

    for depth in (0, 3, 32):
        corpus.add_refusal("bit_depth%d_gray" % depth, "gray with bit depth %d" % depth,
                           with_header(8, 4, depth, 0))
    for ct in (1, 5, 7, 8):
        corpus.add_refusal("colour_type%d" % ct, "colour type %d" % ct, with_header(8, 4, 8, ct))
    corpus.add_refusal("index16", "indexed 16-bit",
                       SIGNATURE + chunk(b"IHDR", ihdr(8, 4, 16, 3)) +
                       chunk(b"PLTE", b"\x10\x20\x30" * 4) + chunk(b"IDAT", zlib.compress(b"\0" * 68)) +
                       iend)
    for ct in (2, 4, 6):
        for depth in (1, 2, 4):
            corpus.add_refusal("%s%d" % (FORMAT_TAG[ct], depth), "%s at %d bits" % (FORMAT_TAG[ct], depth),
                               with_header(8, 4, depth, ct))
    corpus.add_refusal("interlace_method2", "interlace method 2", with_header(8, 4, 8, 0, interlace=2))
    for name, w, h in (("width0", 0, 4), ("height0", 8, 0), ("width32768", 32768, 1),
                       ("height32768", 1, 32768), ("width65535", 65535, 1),
                       ("width2p31", 0x80000000, 1), ("height_max", 1, 0xFFFFFFFF)):
        corpus.add_refusal("size_" + name, "width %d, height %d" % (w, h), with_header(w, h, 8, 0))
    corpus.add_refusal("row_65536_rgba16_w8192", "RGBA 16-bit, width 8192: a 65536-byte row",
                       with_header(8192, 1, 16, 6, payload=b"\0" * 65537))
    corpus.add_refusal("row_65538_rgb8_w21846", "RGB 8-bit, width 21846: a 65538-byte row",
                       with_header(21846, 1, 8, 2, payload=b"\0" * 65539))
    for length in (0x80000000, 0xFFFFFFFF):
        corpus.add_refusal("chunk_length_%08x" % length, "a tEXt before IDAT declaring length 0x%08x" % length,
                           head + struct.pack(">I", length) + b"tEXt" + b"Comment\0" + b"x" * 40 + idat + iend)
    corpus.add_refusal("iend_before_idat", "IEND before any IDAT", head + iend + idat + iend)
    corpus.add_refusal("eof_after_ihdr", "the file ends after IHDR", head)
    corpus.add_refusal("eof_after_text", "the file ends after a tEXt, before any IDAT",
                       head + chunk(b"tEXt", b"Comment\0nothing follows"))

    ipic = make_picture(3, 8, 8, 4, rng)
    ienc = encode_scanlines(ipic, 0, Strategy("fixed", 0), rng)
    ihead = SIGNATURE + chunk(b"IHDR", ihdr(8, 4, 8, 3))
    plte = chunk(b"PLTE", plte_bytes(ipic.palette))
    corpus.add_refusal("plte_cut_by_eof", "the file ends inside PLTE", ihead + plte[:8 + 100],
                       result=READ_ERROR)
    half = len(zdata) // 2
    corpus.add_refusal("text_between_idats", "tEXt between two IDATs, the first not holding the stream",
                       head + chunk(b"IDAT", zdata[:half]) + chunk(b"tEXt", b"Comment\0in the way") +
                       chunk(b"IDAT", zdata[half:]) + iend, stream_damage=True)
    corrupt_header = bytes([zdata[0] ^ 0x0F]) + zdata[1:]
    corpus.add_refusal("zlib_bad_header", "the zlib header check fails",
                       head + chunk(b"IDAT", corrupt_header) + iend, stream_damage=True)
    bad_block = zdata[:2] + b"\x07" + zdata[3:]
    corpus.add_refusal("zlib_bad_block_type", "a deflate block of the reserved type",
                       head + chunk(b"IDAT", bad_block) + iend, stream_damage=True)
    short = zlib.compress(bytes(enc.stream[:enc.row_ends[-2]]))
    corpus.add_refusal("zlib_one_row_short", "the zlib stream ends one row early",
                       head + chunk(b"IDAT", short) + iend, stream_damage=True)
    apic = make_picture(6, 8, 9, 9, rng)
    aenc = encode_scanlines(apic, 1, Strategy("cycle", 2), rng)
    ashort = zlib.compress(bytes(aenc.stream[:aenc.row_ends[-2]]))
    corpus.add_refusal("zlib_one_row_short_adam7", "Adam7: the zlib stream ends one row early",
                       SIGNATURE + chunk(b"IHDR", ihdr(9, 9, 8, 6, interlace=1)) +
                       chunk(b"IDAT", ashort) + iend, stream_damage=True)
    whole = head + idat
    corpus.add_refusal("idat_cut_by_eof", "the file ends inside the IDAT data",
                       whole[:len(head) + 8 + len(zdata) // 2], stream_damage=True)
    corpus.add_refusal("idat_cut_by_eof_index8", "indexed: the file ends inside the IDAT data",
                       (ihead + plte + chunk(b"IDAT", zlib.compress(bytes(ienc.stream))))[:-20],
                       stream_damage=True)


def damaged(corpus):
    """Files damaged in storage. A critical chunk (IHDR, PLTE, any IDAT up to the one in which the
    last row ends) with one byte flipped and its CRC left as it was is refused, and so is a file
    whose every CRC is wrong; a broken CRC on an ancillary chunk is not looked at. The image data is
    stored, not compressed, so that a flipped byte of it is a wrong sample that inflate cannot see:
    only the chunk's CRC tells."""
    for ct, depth, il in ((3, 8, 0), (2, 8, 1), (0, 16, 0), (0, 1, 1), (6, 8, 0)):
        rng = random.Random(hash_seed("damage", ct, depth, il))
        pic = make_picture(ct, depth, 8, 8, rng)
        enc = encode_scanlines(pic, il, Strategy("cycle", 4), rng)
        tag = fmt_name(ct, depth) + ("_adam7" if il else "")
        data = zlib.compress(bytes(enc.stream), 0)
        half = len(data) // 2
        parts = [(b"IHDR", ihdr(8, 8, depth, ct, interlace=il)), (b"tEXt", b"Comment\x00stored in a damp attic")]
        if pic.palette:
            parts.append((b"PLTE", plte_bytes(pic.palette)))
        parts += [(b"IDAT", data[:half]), (b"IDAT", data[half:]), (b"IEND", b"")]

        def build(index=None, offset=None, wrong_crc=(), rewrite=None):
            """The file with byte `offset` of chunk `index` flipped after its CRC was taken, and
            the chunks at the indices in `wrong_crc` given a CRC that is wrong."""
            out = [SIGNATURE]
            for i, (ctype, body) in enumerate(parts):
                crc = zlib.crc32(ctype + body) & 0xFFFFFFFF
                if i in wrong_crc:
                    crc ^= 0x5A5A5A5A
                if i == index:
                    body = bytearray(body)
                    body[offset] ^= 0x01
                    body = bytes(body)
                out.append(chunk(ctype, body, crc=crc))
            return b"".join(out)

        first_idat = next(i for i, p in enumerate(parts) if p[0] == b"IDAT")
        last_idat = first_idat + 1
        # Byte 10 of IHDR is the compression method, which the reader takes whatever it says: only
        # the CRC shows that 1 is not what was written.
        corpus.add_refusal("damaged_ihdr_%s" % tag, "a byte of IHDR flipped, its old CRC", build(0, 10))
        if pic.palette:
            corpus.add_refusal("damaged_plte_%s" % tag, "a palette byte flipped, its old CRC",
                               build(first_idat - 1, 4))
        corpus.add_refusal("damaged_first_idat_%s" % tag, "a sample byte of the first IDAT flipped, its old CRC",
                           build(first_idat, len(parts[first_idat][1]) // 2 + 2))
        corpus.add_refusal("damaged_last_idat_%s" % tag,
                           "a sample byte of the IDAT in which the last row ends flipped, its old CRC",
                           build(last_idat, 1))
        corpus.add_refusal("damaged_after_rows_%s" % tag,
                           "the last byte of the zlib stream's check value flipped, after the last row's data",
                           build(last_idat, len(parts[last_idat][1]) - 1))
        corpus.add_refusal("crc_wrong_all_%s" % tag, "every chunk's CRC is wrong",
                           build(wrong_crc=range(len(parts))))
        corpus.add_valid("crc_wrong_ancillary_%s" % tag, "structure", "a tEXt chunk's CRC is wrong", pic,
                         enc, il, build(wrong_crc=(1,)), pic.palette)
        # Chunks after the IDAT in which the last row ends are never read: an extra IDAT there with
        # a wrong CRC does not matter, nor does the IEND's.
        tail = chunk(b"IDAT", b"after the end", crc=0) + chunk(b"IEND", b"", crc=0)
        corpus.add_valid("crc_wrong_after_image_%s" % tag, "structure",
                         "a wrong CRC on an IDAT after the image data and on IEND", pic, enc, il,
                         build()[:-12] + tail, pic.palette)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: make_corpus.py OUTDIR\n")
        return 2
    outdir = argv[1]
    os.makedirs(outdir, exist_ok=True)
    corpus = Corpus(outdir)
    sweep(corpus)
    large(corpus)
    structure(corpus)
    oddities(corpus)
    critical_structure(corpus)
    refusals(corpus)
    damaged(corpus)
    corpus.finish()
    valid = sum(1 for e in corpus.entries if e["group"] != "refusal")
    print("corpus: %d files that open, %d refusals, in %s" % (valid, len(corpus.entries) - valid, outdir))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
