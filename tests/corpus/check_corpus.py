#!/usr/bin/env python3
"""Opens every file of the generated corpus with plughost and checks what the host received against
an independent decoder: libpng's (the oracle), or this script's own where libpng refuses the file.

Groups (one CTest test each):
  oracle    the oracle and this script's decoder against the generator's own pixel values; no plughost
  valid     every good file: exit 0, the JSON fields, the raw rows, the colour tables, the filter value
  oddities  structures every decoder refuses (IHDR methods other than 0, a second IHDR or PLTE, an
            indexed picture's palette of more than 256 entries): plughost refuses each in words,
            and libpng, given the file as it is, refuses it too
  refusals  every damaged file: exit 1, the JSON result code, one stderr line naming it
  memory    the buffer peak: bounded by the row for plain files, at least the image for Adam7 ones,
            and the same for a 3-row and a 3000-row file of one format
  pieces    the sweep's small files of every format, plain and Adam7, opened with --pieces: every
            piece, as the host read it during the open, holds the oracle's pixels at every pixel its
            rectangle names, and the pieces are the ones the protocol gives (each row, or a pixel a
            pass row and then the image)

Usage: PYTHONPATH=testing check_corpus.py GROUP --corpus DIR [--plughost PATH] [--oracle PATH] [--jobs N]
"""

import argparse
import json
import os
import re
import struct
import subprocess
import sys
import zlib

from harness.pngchunks import walk
from harness.pngwriter import CHANNELS, adam7_passes, row_bytes, row_groups, unfilter_line
from harness.runner import Runner, parse_json_line
from harness.tally import Failure, run_entries, run_groups

JSON_FIELDS = ("mode", "width", "height", "planes", "rowStride", "interlace", "paletteCount")
STDERR_LINE = re.compile(r"^plughost: (.+?): (.+) \(result (-?\d+)\)$")
VALID_GROUPS = ("sweep", "large", "tall", "structure", "palette")


# ---------------------------------------------------------------------------------------------------
# The script's own reading of a file: chunk walk, inflate, row filter bytes, and a full decode.

class Stream:
    """What the chunk walk and inflate found."""

    def __init__(self):
        self.width = self.height = self.depth = self.colour_type = self.interlace = 0
        self.palette = []
        self.data = b""


def read_stream(path):
    """First IHDR, first PLTE before IDAT, and the inflated bytes of the first run of IDATs."""
    with open(path, "rb") as f:
        file = f.read()
    s = Stream()
    seen_header, seen_palette, compressed = False, False, []
    in_idat = False
    for c in walk(file):
        if c.kind == b"IDAT":
            in_idat = True
            compressed.append(c.data)
        elif in_idat:
            break
        elif c.kind == b"IHDR" and not seen_header:
            seen_header = True
            s.width, s.height, s.depth, s.colour_type, _, _, s.interlace = struct.unpack(">IIBBBBB", c.data)
        elif c.kind == b"PLTE" and not seen_palette:
            seen_palette = True
            s.palette = [tuple(c.data[i:i + 3]) for i in range(0, min(len(c.data) // 3, 256) * 3, 3)]
    inflater = zlib.decompressobj()
    s.data = inflater.decompress(b"".join(compressed))
    return s


def scanline_geometry(s):
    """(pass columns, pass rows, bytes per row) of every row group the stream sends, in order."""
    return [(cols, rows, row_bytes(len(cols), s.colour_type, s.depth))
            for cols, rows in row_groups(s.width, s.height, s.interlace)]


def row_filters(s):
    """The filter byte of every row, read off the inflated stream."""
    filters, pos = [], 0
    for _, rows, length in scanline_geometry(s):
        for _ in rows:
            if pos >= len(s.data):
                raise Failure("the stream ends before its last row")
            filters.append(s.data[pos])
            pos += 1 + length
    return filters


def reported_filter(filters, interlace):
    """Plain files: the type all rows share, else 5. Adam7: the type of the last row sent."""
    if interlace:
        return filters[-1]
    return filters[0] if len(set(filters)) == 1 else 5


def unpack(line, depth, count):
    if depth == 8:
        return list(line[:count])
    if depth == 16:
        return list(struct.unpack(">%dH" % count, line[:2 * count]))
    value = int.from_bytes(line, "big")
    total = len(line) * 8
    mask = (1 << depth) - 1
    return [(value >> (total - depth * (i + 1))) & mask for i in range(count)]


def decode_own(path):
    """A plain decoder into the host's layout; used where libpng will not read the file."""
    s = read_stream(path)
    channels = CHANNELS[s.colour_type]
    bpp = max(1, channels * s.depth // 8)
    samples = [[0] * (s.width * channels) for _ in range(s.height)]
    packed_rows = [None] * s.height
    pos = 0
    for cols, rows, length in scanline_geometry(s):
        prev = bytes(length)
        for y in rows:
            if pos + 1 + length > len(s.data):
                raise Failure("own decoder: the stream ends early")
            line = unfilter_line(s.data[pos], s.data[pos + 1:pos + 1 + length], prev, bpp)
            pos += 1 + length
            prev = line
            if not s.interlace:
                packed_rows[y] = line
            values = unpack(line, s.depth, len(cols) * channels)
            for i, x in enumerate(cols):
                samples[y][x * channels:(x + 1) * channels] = values[i * channels:(i + 1) * channels]
    out = bytearray()
    for y in range(s.height):
        row = samples[y]
        if s.colour_type == 0 and s.depth == 1:
            if packed_rows[y] is not None:
                out += packed_rows[y]
            else:
                acc = 0
                for v in row:
                    acc = (acc << 1) | v
                spare = (-s.width) % 8
                out += (acc << spare).to_bytes((s.width + 7) // 8, "big")
        elif s.depth == 16:
            out += bytes(v >> 8 for v in row)
        elif s.colour_type == 0 and s.depth in (2, 4):
            out += bytes(v * (85 if s.depth == 2 else 17) for v in row)
        else:
            out += bytes(row)
    table = bytearray(768)
    for i, (r, g, b) in enumerate(s.palette):
        table[i], table[256 + i], table[512 + i] = r, g, b
    mode = {0: "bitmap" if s.depth == 1 else "grayscale", 2: "rgb", 3: "indexed", 4: "grayscale",
            6: "rgb"}[s.colour_type]
    stride = (s.width + 7) // 8 if mode == "bitmap" else s.width * channels
    info = {"mode": mode, "width": s.width, "height": s.height, "planes": channels,
            "rowStride": stride, "interlace": s.interlace, "paletteCount": len(s.palette)}
    return info, bytes(out), bytes(table)


# ---------------------------------------------------------------------------------------------------
# Running the programs.

class CorpusRunner(Runner):
    """plughost and the oracle, over the corpus's files; their words come back as text."""

    text = True

    def __init__(self, args):
        needs = {"plughost": args.group != "oracle", "oracle": args.group in ("oracle", "valid", "oddities")}
        for flag, needed in needs.items():
            path = getattr(args, flag)
            if needed and (not path or not os.access(path, os.X_OK)):
                raise SystemExit("%s: cannot run --%s %s" % (args.group, flag, path))
        with open(os.path.join(args.corpus, "manifest.json")) as f:
            self.entries = json.load(f)["files"]
        # A folder of this run's own, in the corpus: another run over the same build tree may be going on.
        super().__init__(args.plughost, prefix="work-%s-" % args.group, parent=args.corpus)
        self.oracle = args.oracle
        self.corpus = args.corpus
        self.jobs = args.jobs

    def source(self, entry, suffix=".png"):
        """The corpus's file of the entry (or its expected rows or palette, by the suffix)."""
        return os.path.join(self.corpus, entry["name"] + suffix)

    def scratch(self, entry, what):
        return self.path("%s.%s" % (entry["name"], what))

    def plughost_open(self, entry, outputs=True):
        args = ["open", self.source(entry), "--json"]
        raw, pal = self.scratch(entry, "host.raw"), self.scratch(entry, "host.pal")
        if outputs:
            args += ["--raw", raw, "--palette", pal]
        rc, out, err = self.run(args)
        info = parse_json_line(out)
        if not outputs:
            return rc, info, None, None, err
        return rc, info, self.read_and_drop(raw), self.read_and_drop(pal), err

    def oracle_open(self, entry):
        raw, pal = self.scratch(entry, "oracle.raw"), self.scratch(entry, "oracle.pal")
        rc, out, err = self.capture([self.oracle, self.source(entry), raw, pal])
        return rc, parse_json_line(out), self.read_and_drop(raw), self.read_and_drop(pal), err.strip()

    def reference(self, entry):
        """The independent reading of a good file: libpng's, or this script's where libpng refuses."""
        if not entry["oracle"]:
            return ("own decoder",) + decode_own(self.source(entry))
        rc, info, raw, pal, err = self.oracle_open(entry)
        if rc != 0 or info is None:
            raise Failure("the oracle could not read the file (exit %d: %s)" % (rc, err))
        return ("oracle", info, raw, pal)

    def truth(self, entry):
        with open(self.source(entry, ".raw"), "rb") as f:
            raw = f.read()
        with open(self.source(entry, ".pal"), "rb") as f:
            pal = f.read()
        return raw, pal


def first_difference(got, want, stride, bitmap_width=None):
    """None if equal; else where they first differ, as row/byte. For Adam7 bitmap files only the
    pixel bits of a row count (`bitmap_width`), the padding after them is not the file's."""
    if got is None:
        return "no output file"
    if len(got) != len(want):
        return "%d bytes, expected %d" % (len(got), len(want))
    if got == want:
        return None
    tail_mask = 0xFF
    if bitmap_width is not None and bitmap_width % 8:
        tail_mask = (0xFF << (8 - bitmap_width % 8)) & 0xFF
    for i in range(len(got)):
        mask = tail_mask if stride and (i % stride) == stride - 1 else 0xFF
        if (got[i] ^ want[i]) & mask:
            row, col = (i // stride, i % stride) if stride else (0, i)
            return "first difference at byte %d (row %d, byte %d): got 0x%02x, expected 0x%02x" % (
                i, row, col, got[i], want[i])
    return None


def palette_difference(got, want):
    if got is None:
        return "no palette file"
    if len(got) != 768:
        return "%d bytes, expected 768" % len(got)
    for i in range(768):
        if got[i] != want[i]:
            return "first difference at %s[%d]: got %d, expected %d" % (
                ("red", "green", "blue")[i // 256], i % 256, got[i], want[i])
    return None


# ---------------------------------------------------------------------------------------------------
# The checks, one function per group. Each returns a list of problems for one entry.

def bitmap_mask_width(entry):
    return entry["width"] if entry["mode"] == "bitmap" and entry["interlace"] else None


def check_open(runner, entry):
    problems = []
    rc, info, raw, pal, err = runner.plughost_open(entry)
    if rc != 0:
        problems.append("plughost exit %d, expected 0 (stderr: %s)" % (rc, err.strip()))
    if info is None:
        return problems + ["no JSON line from plughost"]
    if info.get("result") != 0:
        problems.append("JSON result %s, expected 0" % info.get("result"))
    source, ref_info, ref_raw, ref_pal = runner.reference(entry)
    for field in JSON_FIELDS:
        if info.get(field) != ref_info.get(field):
            problems.append("JSON %s %r, %s says %r" % (field, info.get(field), source, ref_info.get(field)))
    stream = read_stream(runner.source(entry))
    want_filter = reported_filter(row_filters(stream), stream.interlace)
    if info.get("filter") != want_filter:
        problems.append("JSON filter %r, the file's rows give %r" % (info.get("filter"), want_filter))
    stride = ref_info["rowStride"]
    diff = first_difference(raw, ref_raw, stride, bitmap_mask_width(entry))
    if diff:
        problems.append("raw rows differ from the %s: %s" % (source, diff))
    diff = palette_difference(pal, ref_pal)
    if diff:
        problems.append("colour tables differ from the %s: %s" % (source, diff))
    return problems


def pass_rows(width, height):
    return sum(len(rows) for _, _, rows in adam7_passes(width, height))


def check_pieces(runner, entry):
    problems = []
    pieces_path = runner.scratch(entry, "pieces")
    rc, out, err = runner.run(["open", runner.source(entry), "--pieces", pieces_path])
    text = runner.read_and_drop(pieces_path)
    if rc != 0:
        problems.append("plughost exit %d, expected 0 (stderr: %s)" % (rc, err.strip()))
    if text is None:
        return problems + ["no pieces file"]
    source, info, ref_raw, _ = runner.reference(entry)
    width, height, stride = entry["width"], entry["height"], info["rowStride"]
    bitmap = info["mode"] == "bitmap"
    planes = 1 if bitmap else info["planes"]
    lines = [json.loads(line) for line in text.decode().splitlines()]
    want = pass_rows(width, height) if entry["interlace"] else height
    if len(lines) != want:
        problems.append("%d pieces, expected %d" % (len(lines), want))
    for n, piece in enumerate(lines):
        top, left, bottom, right = piece["rect"]
        data = bytes.fromhex(piece["data"])
        if piece["call"] != n + 1:
            problems.append("piece %d from call %d" % (n + 1, piece["call"]))
        if not (0 <= top < bottom <= height and 0 <= left < right <= width):
            problems.append("call %d: rectangle %r outside the image" % (piece["call"], piece["rect"]))
            continue
        row_bytes = (right - left + 7) // 8 if bitmap else (right - left) * planes
        if len(data) != row_bytes * (bottom - top):
            problems.append("call %d: %d bytes for %r" % (piece["call"], len(data), piece["rect"]))
            continue
        for r in range(top, bottom):
            for c in range(left, right):
                x = c - left
                if bitmap:
                    got = [data[(r - top) * row_bytes + x // 8] >> (7 - x % 8) & 1]
                    ref = [ref_raw[r * stride + c // 8] >> (7 - c % 8) & 1]
                else:
                    at = (r - top) * row_bytes + x * planes
                    got = list(data[at:at + planes])
                    ref = list(ref_raw[r * stride + c * planes:r * stride + (c + 1) * planes])
                if got != ref:
                    problems.append("call %d: pixel (%d, %d) of the piece %r is %r, the %s gives %r" % (
                        piece["call"], r, c, piece["rect"], got, source, ref))
                    return problems
    return problems


def check_reference(runner, entry):
    """The oracle (or own decoder) and the file scan agree with what the generator put in."""
    if entry["group"] == "refusal":
        if not entry["streamDamage"] and not entry.get("strict"):
            return []
        rc, _, _, _, _ = runner.oracle_open(entry)
        what = "a structure every decoder refuses" if entry.get("strict") else "a file whose stream is damaged"
        return [] if rc == 1 else ["the oracle read %s (exit %d)" % (what, rc)]
    problems = []
    source, info, raw, pal = runner.reference(entry)
    truth_raw, truth_pal = runner.truth(entry)
    for field in JSON_FIELDS:
        if info.get(field) != entry[field]:
            problems.append("%s %s %r, the generator made %r" % (source, field, info.get(field), entry[field]))
    diff = first_difference(raw, truth_raw, entry["rowStride"], bitmap_mask_width(entry))
    if diff:
        problems.append("%s rows differ from the generator's: %s" % (source, diff))
    diff = palette_difference(pal, truth_pal)
    if diff:
        problems.append("%s colour tables differ from the generator's: %s" % (source, diff))
    stream = read_stream(runner.source(entry))
    scanned = reported_filter(row_filters(stream), stream.interlace)
    if scanned != entry["filter"]:
        problems.append("the file's rows give filter %r, the generator meant %r" % (scanned, entry["filter"]))
    return problems


def check_refusal(runner, entry):
    problems = []
    rc, info, _, _, err = runner.plughost_open(entry, outputs=False)
    want = entry["result"]
    if rc != 1:
        problems.append("plughost exit %d, expected 1" % rc)
    if info is None:
        problems.append("no JSON line from plughost")
    elif info.get("result") != want:
        problems.append("JSON result %s, expected %d" % (info.get("result"), want))
    lines = err.splitlines()
    # The result's line comes first, with what the host itself sees in the file; other lines may
    # follow, naming it too.
    if not lines or any(not l.startswith("plughost: ") for l in lines):
        problems.append("stderr %r: not lines of plughost's" % err[:300])
    else:
        match = STDERR_LINE.match(lines[0])
        path = runner.source(entry)
        if not match:
            problems.append("stderr line not of the form 'plughost: NAME: words (result CODE)': %r" % lines[0])
        elif match.group(1) not in (path, os.path.basename(path)):
            problems.append("stderr names %r, not the file %r" % (match.group(1), os.path.basename(path)))
        elif int(match.group(3)) != want:
            problems.append("stderr gives result %s, expected %d" % (match.group(3), want))
        # Where the corpus knows what is wrong, the result's own line must say it.
        words = entry.get("words")
        if words and match and not match.group(2).startswith(words):
            problems.append("no stderr line explains %r (stderr: %r)" % (words, err[:300]))
    return problems


def check_memory_one(runner, entry):
    rc, info, _, _, err = runner.plughost_open(entry, outputs=False)
    if rc != 0 or info is None or info.get("result") != 0:
        return ["plughost failed to open it (exit %d: %s)" % (rc, err.strip())], None
    peak = info.get("bufferPeak")
    if not isinstance(peak, int) or peak < 0:
        return ["bufferPeak %r is not a byte count" % peak], None
    stride, height = entry["rowStride"], entry["height"]
    if entry["interlace"]:
        if peak < height * stride:
            return ["Adam7: bufferPeak %d, less than the image (%d x %d = %d)" % (
                peak, height, stride, height * stride)], peak
    else:
        # A few rows' worth, whichever is wider: the host row or the file's row (twice the host
        # row for 16-bit samples), and the staging buffer that inflate works ahead into: 64 file
        # rows with their filter bytes, at most 256 KiB, at least one row.
        channels = CHANNELS[entry["colourType"]]
        file_row = (entry["bitDepth"] * channels * entry["width"] + 7) // 8
        row = max(stride, file_row)
        # The compressed data is read in pieces of four rows or 32 KiB, whichever is more.
        staging = max(file_row + 1, min(262144, 64 * (file_row + 1)))
        limit = 16 * (row + 1) + 1024 + staging + 32768
        if peak >= limit:
            return ["bufferPeak %d, not below 16 x (row + 1) + 1024 + staging %d + 32768 = %d, "
                    "row = max(rowStride, file row)" % (peak, staging, limit)], peak
    return [], peak


# ---------------------------------------------------------------------------------------------------

def check_memory(runner, entry):
    """The entry's buffer peak; and the tallest of a height pair's files peaks as high as the
    shortest, whose peak is measured again here, so that each entry's check stands alone."""
    problems, peak = check_memory_one(runner, entry)
    members = sorted((e for e in runner.entries if e.get("pair") and e["pair"] == entry.get("pair")
                      and e["group"] != "refusal"), key=lambda e: e["height"])
    if peak is None or len(members) < 2 or members[-1] is not entry:
        return problems
    low = members[0]
    _, low_peak = check_memory_one(runner, low)
    if low_peak is not None and peak != low_peak:
        problems.append("bufferPeak %d at height %d, but %d at height %d (%s): it grows with the height" % (
            peak, entry["height"], low_peak, low["height"], low["name"]))
    return problems


def check_oddity(runner, entry):
    return check_refusal(runner, entry) + check_reference(runner, entry)


# Each group: the manifest's entries it checks, and the check of one.
SELECTIONS = {
    "oracle": (lambda e: True, check_reference),
    "valid": (lambda e: e["group"] in VALID_GROUPS, check_open),
    "oddities": (lambda e: e["group"] == "refusal" and e.get("strict"), check_oddity),
    "refusals": (lambda e: e["group"] == "refusal", check_refusal),
    "memory": (lambda e: e["group"] != "refusal", check_memory),
    "pieces": (lambda e: e["group"] == "sweep", check_pieces),
}


def entry_kind(e):
    if e["group"] != "sweep":
        return e["group"]
    return "sweep %s %d-bit%s" % ({0: "gray", 2: "rgb", 3: "indexed", 4: "gray+alpha", 6: "rgba"}[e["colourType"]],
                                  e["bitDepth"], " Adam7" if e["interlace"] else "")


def check_group(selects, check):
    """The group's files, checked side by side."""
    def run(runner, tally):
        selected = [e for e in runner.entries if selects(e)]
        if not selected:
            raise SystemExit("%s: no files selected from the manifest" % tally.name)
        run_entries(tally, selected, lambda e: check(runner, e), runner.jobs, kind=entry_kind,
                    label=lambda e: "%s (%s)" % (e["name"], e["desc"]),
                    errors=(OSError, subprocess.SubprocessError, zlib.error, struct.error, ValueError))
    return run


GROUPS = {group: check_group(*selection) for group, selection in SELECTIONS.items()}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--corpus", required=True)
    parser.add_argument("--plughost")
    parser.add_argument("--oracle")
    parser.add_argument("--jobs", type=int, default=len(os.sched_getaffinity(0)))
    return run_groups(GROUPS, CorpusRunner, parser)


if __name__ == "__main__":
    sys.exit(main())
