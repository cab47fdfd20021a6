#!/usr/bin/env python3
"""Writes the fuzzers' seed inputs: OUTDIR/open/ (small PNG files of every colour type, depth and
layout, some behind a prefix of host choices), OUTDIR/roundtrip/ (image and option choices) and
OUTDIR/inflate/ (compressed streams, whole, cut short and damaged, behind their step choices).

The input formats are described at the top of fuzz/FuzzOpen.cpp, fuzz/FuzzRoundtrip.cpp and
fuzz/FuzzInflate.cpp. Every
file is small (a few hundred bytes), so that the fuzzers mutate structure rather than bulk.

Usage: make_seeds.py OUTDIR
"""

import os
import random
import struct
import sys
import zlib
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "testing"))
from harness.pngwriter import CHANNELS, SIGNATURE, adam7_passes, chunk, ihdr, pack_samples  # noqa: E402

FORMATS = [(0, 1), (0, 2), (0, 4), (0, 8), (0, 16), (2, 8), (2, 16), (3, 1), (3, 2), (3, 4), (3, 8),
           (4, 8), (4, 16), (6, 8), (6, 16)]


def raw_stream(colour_type, depth, width, height, interlace, rng, filters):
    """The filtered scanlines (filter type bytes with unfiltered data: the type is kept, the data
    is left as raw values, which any reader reconstructs to some image)."""
    channels = CHANNELS[colour_type]
    top = (1 << depth) - 1
    pixels = [[rng.randint(0, top) for _ in range(width * channels)] for _ in range(height)]
    out = bytearray()
    if not interlace:
        for y in range(height):
            out.append(filters[y % len(filters)])
            out += pack_samples(pixels[y], depth)
        return bytes(out)
    for _, columns, rows in adam7_passes(width, height):
        for y in rows:
            samples = []
            for x in columns:
                samples += pixels[y][x * channels:(x + 1) * channels]
            out.append(filters[y % len(filters)])
            out += pack_samples(samples, depth)
    return bytes(out)


def png(colour_type, depth, width, height, interlace=0, seed=1, filters=(0,), extra=(), idat_size=None,
        palette_entries=None, level=6):
    rng = random.Random(seed)
    out = bytearray(SIGNATURE)
    out += chunk(b"IHDR", ihdr(width, height, depth, colour_type, interlace=interlace))
    if colour_type == 3 and palette_entries != 0:
        entries = palette_entries if palette_entries is not None else min(256, 1 << depth)
        out += chunk(b"PLTE", bytes(rng.randint(0, 255) for _ in range(3 * entries)))
    for kind, data in extra:
        out += chunk(kind, data)
    z = zlib.compress(raw_stream(colour_type, depth, width, height, interlace, rng, list(filters)), level)
    size = idat_size or len(z)
    for at in range(0, len(z), size):
        out += chunk(b"IDAT", z[at:at + size])
    out += chunk(b"IEND", b"")
    return bytes(out)


def open_seeds():
    seeds = {}
    for colour_type, depth in FORMATS:
        for interlace in (0, 1):
            name = "ct%d_d%d_%s" % (colour_type, depth, "adam7" if interlace else "plain")
            seeds[name] = png(colour_type, depth, 5, 4, interlace, seed=colour_type * 17 + depth,
                              filters=(0, 1, 2, 3, 4))
    seeds["one_pixel"] = png(2, 8, 1, 1)
    seeds["one_pixel_adam7"] = png(6, 8, 1, 1, 1)
    seeds["wide_row"] = png(0, 8, 200, 2, filters=(4,))
    seeds["tall_column"] = png(0, 8, 1, 40, filters=(2,))
    seeds["tall_column_adam7"] = png(3, 4, 1, 20, 1)
    seeds["split_idat"] = png(2, 8, 6, 6, idat_size=7, filters=(1, 3))
    seeds["one_byte_idats"] = png(0, 4, 7, 3, idat_size=1)
    z = zlib.compress(raw_stream(0, 8, 4, 4, 0, random.Random(5), [0]))
    seeds["empty_idats_between"] = (SIGNATURE + chunk(b"IHDR", ihdr(4, 4, 8, 0)) + chunk(b"IDAT", b"") +
                                    chunk(b"IDAT", z[:5]) + chunk(b"IDAT", b"") + chunk(b"IDAT", z[5:]) +
                                    chunk(b"IEND", b""))
    seeds["ancillary"] = png(2, 8, 3, 3, extra=[(b"gAMA", struct.pack(">I", 45455)), (b"tEXt", b"k\x00v"),
                                                 (b"pHYs", struct.pack(">IIB", 2835, 2835, 1)),
                                                 (b"tRNS", b"\x00\x01\x00\x02\x00\x03")])
    seeds["palette_short"] = png(3, 8, 4, 2, palette_entries=3)
    seeds["palette_for_rgb"] = png(2, 8, 2, 2, extra=[(b"PLTE", b"\x01\x02\x03\x04\x05\x06")])
    seeds["two_palettes"] = png(3, 2, 4, 4, extra=[(b"PLTE", b"\x09" * 12)])
    seeds["stored_blocks"] = png(6, 8, 4, 4, level=0)
    seeds["bad_filter_type"] = png(0, 8, 3, 3, filters=(7,))
    z = zlib.compress(raw_stream(0, 8, 3, 3, 0, random.Random(2), [0]) + bytes(3000))
    seeds["extra_data"] = (SIGNATURE + chunk(b"IHDR", ihdr(3, 3, 8, 0)) + chunk(b"IDAT", z) + chunk(b"IEND", b""))
    seeds["no_iend"] = png(0, 8, 3, 3)[:-12]
    seeds["palette_missing"] = png(3, 8, 4, 2, palette_entries=0)
    seeds["methods_not_zero"] = png(0, 8, 3, 3)[:8 + 8 + 10] + b"\x07\x09" + png(0, 8, 3, 3)[8 + 8 + 12:]
    z = bytearray(zlib.compress(bytes(2 * 65)))
    z[-1] ^= 0xFF
    seeds["check_value_damaged"] = (SIGNATURE + chunk(b"IHDR", ihdr(64, 2, 8, 0)) + chunk(b"IDAT", bytes(z[:-4])) +
                                    chunk(b"IDAT", bytes(z[-4:])) + chunk(b"IEND", b""))
    seeds["truncated_idat"] = png(2, 8, 4, 4)[:-20]
    # Host trouble in front of a good file: kind, index - 1, give up after, flags.
    base = png(2, 8, 4, 3, filters=(1,))
    adam7 = png(0, 8, 9, 9, 1)
    for kind in range(1, 6):
        for index in (0, 1, 2):
            seeds["fault%d_%d" % (kind, index + 1)] = bytes([kind, index, 0, 0]) + base
            seeds["fault%d_%d_adam7" % (kind, index + 1)] = bytes([kind, index, 0, 0]) + adam7
    # Hosts that keep a 4-byte-aligned stack and read and write a few bytes a call (flag bits 3 to 7),
    # opening, reopening and saving back.
    for shift in (1, 2, 3):
        for count in (1, 7):
            flags = 1 | 2 | shift << 3 | count << 5
            seeds["quirks_shift%d_count%d" % (shift * 4, count)] = bytes([0, 0, 0, flags]) + base
            seeds["quirks_shift%d_count%d_adam7" % (shift * 4, count)] = bytes([0, 0, 0, flags]) + adam7
    seeds["give_up_after_1"] = bytes([0, 0, 1, 0]) + base
    seeds["give_up_after_3_adam7"] = bytes([0, 0, 3, 0]) + adam7
    seeds["reopen"] = bytes([0, 0, 0, 1]) + base
    seeds["reopen_after_give_up"] = bytes([0, 0, 2, 1]) + adam7
    seeds["reopen_after_fault"] = bytes([3, 0, 0, 1]) + adam7
    # Saved back as the host saves a document it opened, options from the file and all.
    for colour_type, depth in FORMATS:
        for interlace in (0, 1):
            name = "save_back_ct%d_d%d_%s" % (colour_type, depth, "adam7" if interlace else "plain")
            seeds[name] = bytes([0, 0, 0, 2]) + png(colour_type, depth, 7, 5, interlace, seed=depth + 3,
                                                    filters=(interlace + 1, 4))
    seeds["save_back_bad_filter_type"] = bytes([0, 0, 0, 3]) + png(0, 8, 3, 3, filters=(7, 200))
    return seeds


def roundtrip_seeds():
    seeds = {}
    rng = random.Random(7)
    planes_for = {0: [0], 1: [0, 1, 2], 2: [0, 1], 3: [0, 1, 2]}
    for mode in range(4):
        for planes in planes_for[mode]:
            for interlace in (0, 1):
                for filter_choice in (0, 5):
                    options = interlace | (filter_choice << 1)
                    width, height = rng.randint(1, 20), rng.randint(1, 12)
                    pixels = bytes(rng.randint(0, 255) for _ in range(24))
                    name = "mode%d_planes%d_i%d_f%d" % (mode, planes, interlace, filter_choice)
                    seeds[name] = bytes([mode, planes, width - 1, height - 1, options, 0, 0, 0, 3]) + pixels
    for filter_choice in range(1, 5):
        seeds["rgb_filter%d" % filter_choice] = bytes([3, 0, 8, 5, filter_choice << 1, 0, 0, 0, 1]) + bytes(range(40))
    for trouble, n in ((1, 0), (1, 3), (2, 0), (2, 1), (3, 0), (3, 5), (4, 0), (4, 2), (5, 0), (5, 3),
                       (6, 0), (6, 60), (6, 300)):
        for interlace in (0, 1):
            name = "trouble%d_%d_i%d" % (trouble, n, interlace)
            seeds[name] = bytes([1, 1, 6, 6, interlace, trouble, n >> 8, n & 255, 9]) + bytes(range(0, 250, 7))
    seeds["no_document_block"] = bytes([2, 0, 4, 4, 0x10 | 1, 0, 0, 0, 2]) + bytes(range(16))
    seeds["largest"] = bytes([3, 1, 63, 63, 5 << 1, 0, 0, 0, 4]) + bytes(rng.randint(0, 255) for _ in range(64))
    return seeds


def fixed_block(codes):
    """A last deflate block with the fixed codes: (length, code) pairs, each code sent from its
    most significant bit, after the block header (last block, type 1), packed from bit 0 up."""
    bits = [1, 1, 0]
    for length, code in codes:
        bits += [(code >> (length - 1 - i)) & 1 for i in range(length)]
    out = bytearray((len(bits) + 7) // 8)
    for i, bit in enumerate(bits):
        out[i // 8] |= bit << (i % 8)
    return bytes(out)


def inflate_seeds():
    """Streams that end, that need more input, that are damaged and that ask for a dictionary, each
    behind two bytes of choices (flush mode, raw or zlib, input and output pieces)."""
    rng = random.Random(12)
    text = b"".join(b"row %d of a picture, filtered and compressed; " % i for i in range(60))
    rows = bytes((x * 3 + y) & 255 for y in range(40) for x in range(97))
    noise = bytes(rng.randint(0, 255) for _ in range(1500))
    seeds = {}

    def deflated(data, level, wbits=15, strategy=zlib.Z_DEFAULT_STRATEGY, flush_every=0):
        c = zlib.compressobj(level, zlib.DEFLATED, wbits, 8, strategy)
        out = b""
        step = flush_every or len(data) or 1
        for i in range(0, len(data), step):
            out += c.compress(data[i:i + step])
            if flush_every:
                out += c.flush(zlib.Z_SYNC_FLUSH)
        return out + c.flush()

    choices = [(0x00, 0x0F), (0x01, 0x00), (0x42, 0x03), (0xF3, 0x0C), (0x31, 0x08), (0xD0, 0x05)]
    for name, data in (("text", text), ("rows", rows), ("noise", noise), ("empty", b"")):
        for level in (0, 1, 6, 9):
            for k, (c0, c1) in enumerate(choices):
                if (level + k) % 2:
                    continue
                seeds["%s_level%d_steps%d" % (name, level, k)] = bytes([c0, c1]) + deflated(data, level)
        seeds[name + "_raw"] = bytes([0x08 | 0x40, 0x04]) + deflated(data, 6, -15)
        seeds[name + "_huffman_only"] = bytes([0x20, 0x06]) + deflated(data, 6, 15, zlib.Z_HUFFMAN_ONLY)
        seeds[name + "_rle"] = bytes([0x20, 0x06]) + deflated(data, 6, 15, zlib.Z_RLE)
        seeds[name + "_fixed"] = bytes([0x20, 0x06]) + deflated(data, 6, 15, zlib.Z_FIXED)
        seeds[name + "_sync_flushes"] = bytes([0x11, 0x07]) + deflated(data, 6, flush_every=97)
    whole = deflated(rows, 6)
    seeds["cut_short"] = bytes([0x51, 0x0A]) + whole[: len(whole) // 2]
    seeds["without_check_value"] = bytes([0x51, 0x0A]) + whole[:-4]
    seeds["bad_check_value"] = bytes([0x51, 0x0A]) + whole[:-1] + bytes([whole[-1] ^ 1])
    seeds["bad_header_check"] = bytes([0x00, 0x0A]) + bytes([0x78, 0x9D]) + whole[2:]
    seeds["window_too_large"] = bytes([0x00, 0x0A]) + bytes([0x88, 0x1D]) + whole[2:]
    seeds["block_type_3"] = bytes([0x08, 0x0A]) + bytes([0x07, 0x00])
    # A match reaching back before the start: a fixed-code block of literal 'a', then length 3 at
    # distance 2, then the end of the block.
    seeds["distance_too_far"] = bytes([0x08, 0x0A]) + fixed_block([(8, 0x30 + 97), (7, 1), (5, 1), (7, 0)])
    seeds["stored_length_mismatch"] = bytes([0x08, 0x0A]) + bytes([0x01, 0x05, 0x00, 0x00, 0x00]) + b"hello"
    c = zlib.compressobj(6, zlib.DEFLATED, 15, 8, zlib.Z_DEFAULT_STRATEGY, zdict=text[:200])
    seeds["preset_dictionary"] = bytes([0x00, 0x0A]) + c.compress(text) + c.flush()
    seeds["zeros_bomb"] = bytes([0xF0, 0x0F]) + deflated(bytes(6 << 20), 9)
    seeds["two_streams"] = bytes([0x30, 0x05]) + deflated(text, 6) + deflated(rows, 6)
    return seeds


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    root = sys.argv[1]
    for target, seeds in (("open", open_seeds()), ("roundtrip", roundtrip_seeds()), ("inflate", inflate_seeds())):
        folder = os.path.join(root, target)
        os.makedirs(folder, exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
    print("seeds written to %s" % root)


if __name__ == "__main__":
    main()
