#!/usr/bin/env python3
"""Saves pictures with `plughost save` and checks the files it makes: libpng (the oracle) decodes
them to exactly the pixels saved, their chunks sit where they belong, the save options arrive and
are written back, and every fault ends cleanly with no file left behind.

Groups (one CTest test each):
  pixels   every mode, filter choice and interlacing, over sizes from 1 x 1 to 2000 x 3, from
           netpbm pictures and from PNG files opened through the plug-in (indexed ones with their
           palette, bitmaps from PBM, PAM and 1-bit PNG files); the oracle's rows against the pixels
           given
  inputs   the netpbm formats and sample scalings against the 8-bit samples they must become
  layout   chunk order and offsets, IHDR, gAMA and cHRM for given display settings, IDAT length and
           CRC, IEND, file length; the adaptive filter's choice of each row
  options  options on the command line, written back, the document's own choice kept (an
           interlaced Paeth PNG, a PNG of mixed filters), --dialog confirming the preset
  faults   cancel, short write, failing buffers, pointers, seeks and scripting calls (bitmaps
           among them), bad netpbm files and bad arguments: the code, the message, no leak, no file

Usage: PYTHONPATH=testing check_save.py GROUP --plughost PATH --oracle PATH [--jobs N]
"""

import argparse
import os
import random
import re
import shutil
import signal
import struct
import subprocess
import sys
import time
import zlib

from harness.files import bw_pam, pack_bits, pam, pgm, plain_pbm, ppm, raw_pbm
from harness.pngchunks import crc_matches, header, walk
from harness.pngwriter import CHANNELS, SIGNATURE, chunk, filter_line, ihdr, row_bytes, row_groups, unfilter_line
from harness.runner import Runner, parse_json_line
from harness.tally import Failure, run_entries, run_groups

FILTERS = ("none", "sub", "up", "average", "paeth", "adaptive")
INTERLACES = ("none", "adam7")
STDERR_LINE = re.compile(r"^plughost: (.+?): (.+) \(result (-?\d+)\)$")
JSON_KEYS = ["result", "estimate", "bytes", "interlace", "filter", "bufferPeak"]
SHORT_WRITE = "cannot write it, as the file would be larger than allowed (file-size limit); no file was made"


# ---------------------------------------------------------------------------------------------------
# Pictures: pixels made up for a test, written as netpbm or as PNG.

def make_samples(count, seed):
    """Smooth-ish bytes with some noise, so that every filter has something to predict."""
    rnd = random.Random(seed)
    return bytes(((i * 3) + rnd.randrange(7)) & 255 for i in range(count))


def png_file(w, h, colour_type, samples, palette=None, interlace=0, filters=(0,)):
    """An 8-bit PNG of the samples (planes interleaved), rows filtered with the types given in turn."""
    channels = CHANNELS[colour_type]
    raw = bytearray()
    row_number = 0
    for cols, rows in row_groups(w, h, interlace):
        prev = bytes(len(cols) * channels)
        for y in rows:
            line = b"".join(samples[(y * w + x) * channels:(y * w + x + 1) * channels] for x in cols)
            ftype = filters[row_number % len(filters)]
            row_number += 1
            raw.append(ftype)
            raw += filter_line(ftype, line, prev, channels)
            prev = line
    out = SIGNATURE + chunk(b"IHDR", ihdr(w, h, 8, colour_type, interlace=interlace))
    if palette is not None:
        out += chunk(b"PLTE", bytes(palette))
    return out + chunk(b"IDAT", zlib.compress(bytes(raw))) + chunk(b"IEND", b"")


# ---------------------------------------------------------------------------------------------------
# Reading a saved file: chunks, the inflated stream, the filter byte of each row.

def chunks_of(data):
    """Every chunk of a saved file, as far as it goes (a cut one included): Chunk(at, length, kind, data, crc)."""
    if data[:8] != SIGNATURE:
        raise Failure("no PNG signature")
    return list(walk(data))


def saved_header(data):
    """The IHDR fields of a saved file, which must open with the signature and IHDR."""
    head = header(data)
    if head is None:
        raise Failure("the saved file does not open with the signature and IHDR")
    return head


def scanlines(data):
    """(filter byte, filtered line, unfiltered line) of every row of the file, in stream order."""
    found = chunks_of(data)
    w, h, depth, colour_type, _, _, interlace = saved_header(data)
    stream = zlib.decompress(b"".join(c.data for c in found if c.kind == b"IDAT"))
    bpp = max(1, CHANNELS[colour_type] * depth // 8)
    lines, pos = [], 0
    for cols, rows in row_groups(w, h, interlace):
        length = row_bytes(len(cols), colour_type, depth)
        prev = bytes(length)
        for _ in rows:
            ftype, line = stream[pos], stream[pos + 1:pos + 1 + length]
            if len(line) != length:
                raise Failure("the image data ends inside row %d" % len(lines))
            pos += 1 + length
            plain = unfilter_line(ftype, line, prev, bpp)
            lines.append((ftype, bytes(line), plain))
            prev = plain
    return lines


def adaptive_choice(line, prev, bpp):
    """The type with the smallest sum of magnitudes of the filtered bytes read as signed; ties to the lower."""
    best, best_sum = 0, None
    for ftype in range(5):
        total = sum(v if v < 128 else 256 - v for v in filter_line(ftype, line, prev, bpp))
        if best_sum is None or total < best_sum:
            best, best_sum = ftype, total
    return best


# ---------------------------------------------------------------------------------------------------
# Running the programs.

class SaveRunner(Runner):
    """plughost and the oracle, in a scratch folder; their words come back as text, and a save that
    waited on standard input would read an empty one rather than hang the suite."""

    stdin = subprocess.DEVNULL
    text = True

    def __init__(self, args):
        for flag in ("plughost", "oracle"):
            if not os.access(getattr(args, flag), os.X_OK):
                raise SystemExit("%s: cannot run --%s %s" % (args.group, flag, getattr(args, flag)))
        super().__init__(args.plughost, prefix="save-%s-" % args.group)
        self.oracle = args.oracle
        self.jobs = args.jobs

    def save(self, name, data, options=(), json_line=True):
        """Writes the input, saves it; (exit, JSON or None, stdout, stderr, output bytes or None, paths)."""
        src = self.write(name + self.suffix(data), data)
        out = self.path(name + ".out.png")
        rc, stdout, stderr = self.run(["save", src, out] + list(options) + (["--json"] if json_line else []))
        saved = None
        if os.path.exists(out):
            with open(out, "rb") as f:
                saved = f.read()
        return rc, parse_json_line(stdout), stdout, stderr, saved, src, out

    @staticmethod
    def suffix(data):
        return {b"P1": ".pbm", b"P4": ".pbm", b"P2": ".pgm", b"P5": ".pgm", b"P3": ".ppm", b"P6": ".ppm",
                b"P7": ".pam"}.get(data[:2], ".png")

    def decode(self, name, data):
        """The oracle's reading: (JSON, rows, palette)."""
        src = self.write(name + ".check.png", data)
        raw, pal = self.path(name + ".oracle.raw"), self.path(name + ".oracle.pal")
        rc, stdout, stderr = self.capture([self.oracle, src, raw, pal])
        if rc != 0:
            raise Failure("the oracle could not read the saved file (exit %d: %s)" % (rc, stderr.strip()))
        with open(raw, "rb") as f:
            rows = f.read()
        with open(pal, "rb") as f:
            table = f.read()
        return parse_json_line(stdout), rows, table


def check_success(rc, info, stderr, saved, warning=None):
    """A save that went well: exit 0, its JSON line, its file, and nothing on stderr but the one
    `warning` line wanted, when one is."""
    problems = []
    if rc != 0:
        problems.append("plughost exit %d, expected 0 (stderr: %s)" % (rc, stderr.strip()[:300]))
    if info is None:
        return problems + ["no JSON line"]
    if list(info.keys()) != JSON_KEYS:
        problems.append("JSON keys %r, expected %r" % (list(info.keys()), JSON_KEYS))
    if info.get("result") != 0:
        problems.append("JSON result %r" % info.get("result"))
    if saved is None:
        problems.append("no output file")
    elif info.get("bytes") != len(saved):
        problems.append("JSON bytes %r, the file has %d" % (info.get("bytes"), len(saved)))
    if warning is None and stderr:
        problems.append("stderr not empty: %r" % stderr[:300])
    if warning is not None and (len(stderr.splitlines()) != 1 or warning not in stderr):
        problems.append("stderr %r, not the one line %r" % (stderr[:300], warning))
    return problems


def first_difference(got, want, stride):
    if len(got) != len(want):
        return "%d bytes, expected %d" % (len(got), len(want))
    for i in range(len(got)):
        if got[i] != want[i]:
            return "first difference at row %d, byte %d: got %d, expected %d" % (i // stride, i % stride, got[i], want[i])
    return None


# ---------------------------------------------------------------------------------------------------
# pixels: round trips through the plug-in, decoded by libpng.

# (name, planes in the picture, planes written, PNG colour type, picture maker)
MODES = [
    ("gray", 1, 1, 0, lambda w, h, d: pgm(w, h, d)),
    ("gray+alpha", 2, 2, 4, lambda w, h, d: pam(w, h, 2, "GRAYSCALE_ALPHA", d)),
    ("gray+alpha+extra", 3, 2, 4, lambda w, h, d: pam(w, h, 3, "GRAYSCALE_ALPHA", d)),
    ("rgb", 3, 3, 2, lambda w, h, d: ppm(w, h, d)),
    ("rgba", 4, 4, 6, lambda w, h, d: pam(w, h, 4, "RGB_ALPHA", d)),
    ("rgba+extra", 5, 4, 6, lambda w, h, d: pam(w, h, 5, "RGB_ALPHA", d)),
    ("rgb from png", 3, 3, 2, lambda w, h, d: png_file(w, h, 2, d, filters=(0, 1, 2, 3, 4))),
    ("indexed from png", 1, 1, 3, None),
]
SIZES = [(1, 1), (8, 1), (1, 8)] + [(w, 3) for w in range(1, 18)] + [(2000, 3)]


def pixel_entries():
    entries, seed = [], 1
    for mode in MODES:
        for w, h in SIZES:
            for interlace in INTERLACES:
                for filt in FILTERS:
                    entries.append({"mode": mode, "w": w, "h": h, "interlace": interlace, "filter": filt,
                                    "seed": seed, "kind": "%s %s %s" % (mode[0], interlace, filt),
                                    "name": "px%d" % seed})
                    seed += 1
    return entries


def kept_planes(samples, planes, kept):
    if planes == kept:
        return samples
    out = bytearray()
    for i in range(0, len(samples), planes):
        out += samples[i:i + kept]
    return bytes(out)


def written_back_problems(info, e):
    """The options the save wrote back into the document, against the entry's interlace and filter."""
    if info.get("interlace") != e["interlace"] or info.get("filter") != e["filter"]:
        return ["written back %r / %r, asked %r / %r" % (info.get("interlace"), info.get("filter"),
                                                         e["interlace"], e["filter"])]
    return []


def description_problems(oracle, expect):
    """The oracle's description of the saved file, against the fields it must have."""
    return ["oracle %s %r, expected %r" % (key, oracle.get(key), value)
            for key, value in expect.items() if oracle.get(key) != value]


def filter_type_problems(saved, e):
    """Every row carries the filter asked for; under adaptive, a filter type of the five."""
    types = set(t for t, _, _ in scanlines(saved))
    if e["filter"] != "adaptive" and types != {FILTERS.index(e["filter"])}:
        return ["row filter types %r, asked %s" % (sorted(types), e["filter"])]
    if e["filter"] == "adaptive" and not types <= {0, 1, 2, 3, 4}:
        return ["row filter types %r" % sorted(types)]
    return []


def clean_checked_save(runner, e, src, out):
    runner.clean(src, out, runner.path(e["name"] + ".check.png"), runner.path(e["name"] + ".oracle.raw"),
                 runner.path(e["name"] + ".oracle.pal"))


def check_pixels(runner, e):
    name, planes, kept, colour_type, maker = e["mode"]
    w, h = e["w"], e["h"]
    samples = make_samples(w * h * planes, e["seed"])
    palette = None
    if maker is None:
        rnd = random.Random(e["seed"] + 100000)
        palette = bytes(rnd.randrange(256) for _ in range(768))
        picture = png_file(w, h, 3, samples, palette=palette, filters=(0, 2))
    else:
        picture = maker(w, h, samples)
    rc, info, _, stderr, saved, src, out = runner.save(e["name"], picture,
                                                        ["--interlace", e["interlace"], "--filter", e["filter"]])
    problems = check_success(rc, info, stderr, saved)
    try:
        if problems:
            return problems
        problems += written_back_problems(info, e)
        oracle, rows, table = runner.decode(e["name"], saved)
        want_mode = {0: "grayscale", 4: "grayscale", 2: "rgb", 6: "rgb", 3: "indexed"}[colour_type]
        expect = {"mode": want_mode, "width": w, "height": h, "planes": kept,
                  "interlace": 1 if e["interlace"] == "adam7" else 0}
        problems += description_problems(oracle, expect)
        diff = first_difference(rows, kept_planes(samples, planes, kept), w * kept)
        if diff:
            problems.append("decoded rows differ from the pixels saved: " + diff)
        if palette is not None:
            if oracle.get("paletteCount") != 256:
                problems.append("palette of %r entries, expected 256" % oracle.get("paletteCount"))
            # The oracle's tables are red, green, blue, 256 bytes each.
            want = bytes(palette[i * 3 + c] for c in range(3) for i in range(256))
            if table != want:
                problems.append("the palette differs from the one saved")
        # Every row carries the filter asked for; the adaptive choice is checked in `layout`.
        problems += filter_type_problems(saved, e)
        return problems
    finally:
        clean_checked_save(runner, e, src, out)


# ---------------------------------------------------------------------------------------------------
# bitmaps: 1-bit pictures (PBM, PAM BLACKANDWHITE, 1-bit PNG) saved as 1-bit grayscale PNG files.

def bitmap_pixels(w, h, seed):
    """Rows of 0 (black) and 1 (white): runs and noise, so that every filter has something to do."""
    rnd = random.Random(seed)
    rows = []
    for y in range(h):
        run, value, row = 0, rnd.randrange(2), []
        for x in range(w):
            if run == 0:
                run, value = rnd.randrange(1, 9), value ^ 1
            row.append(value if rnd.randrange(10) else rnd.randrange(2))
            run -= 1
        rows.append(row)
    return rows


def bitmap_png(w, h, px, interlace=0, filters=(0,)):
    """A 1-bit gray PNG of the pixels (1 is white), rows filtered with the types given in turn."""
    raw = bytearray()
    number = 0
    for cols, rows in row_groups(w, h, interlace):
        prev = bytes((len(cols) + 7) // 8)
        for y in rows:
            line = pack_bits([px[y][x] for x in cols])
            ftype = filters[number % len(filters)]
            number += 1
            raw.append(ftype)
            raw += filter_line(ftype, line, prev, 1)
            prev = line
    return (SIGNATURE + chunk(b"IHDR", ihdr(w, h, 1, 0, interlace=interlace)) +
            chunk(b"IDAT", zlib.compress(bytes(raw))) + chunk(b"IEND", b""))


BITMAP_INPUTS = {
    "raw PBM": lambda w, h, px: raw_pbm(w, h, px),
    "plain PBM": lambda w, h, px: plain_pbm(w, h, px),
    "PAM": lambda w, h, px: bw_pam(w, h, px),
    "1-bit PNG": lambda w, h, px: bitmap_png(w, h, px, filters=(0, 1, 2, 3, 4)),
    "1-bit Adam7 PNG": lambda w, h, px: bitmap_png(w, h, px, interlace=1, filters=(4, 3, 2, 1, 0)),
}


def bitmap_entries(first_seed):
    entries, seed = [], first_seed
    plan = [("raw PBM", SIZES)] + [(kind, [(1, 1), (9, 3), (16, 5), (2000, 3)]) for kind in BITMAP_INPUTS
                                   if kind != "raw PBM"]
    for kind, sizes in plan:
        for w, h in sizes:
            for interlace in INTERLACES:
                for filt in FILTERS:
                    entries.append({"bitmap": kind, "w": w, "h": h, "interlace": interlace, "filter": filt,
                                    "seed": seed, "kind": "bitmap from %s %s %s" % (kind, interlace, filt),
                                    "name": "bm%d" % seed})
                    seed += 1
    return entries


def check_bitmap(runner, e):
    w, h = e["w"], e["h"]
    px = bitmap_pixels(w, h, e["seed"])
    picture = BITMAP_INPUTS[e["bitmap"]](w, h, px)
    rc, info, _, stderr, saved, src, out = runner.save(e["name"], picture,
                                                        ["--interlace", e["interlace"], "--filter", e["filter"]])
    problems = check_success(rc, info, stderr, saved)
    try:
        if problems:
            return problems
        problems += written_back_problems(info, e)
        head = saved_header(saved)
        got = (head.width, head.height, head.depth, head.colour_type, head.interlace)
        if got != (w, h, 1, 0, 1 if e["interlace"] == "adam7" else 0):
            problems.append("IHDR %r, expected a %d x %d 1-bit gray file" % (got, w, h))
        oracle, rows, _ = runner.decode(e["name"], saved)
        expect = {"mode": "bitmap", "width": w, "height": h, "planes": 1,
                  "interlace": 1 if e["interlace"] == "adam7" else 0}
        problems += description_problems(oracle, expect)
        # Pixels only: the bits after a row's last pixel are no pixel (libpng leaves them as the
        # file has them in a plain file and clears them in an interlaced one).
        stride, spare = (w + 7) // 8, (8 - w % 8) % 8
        mask = bytes([0xFF] * (stride - 1) + [(0xFF << spare) & 0xFF])
        got = b"".join(bytes(a & m for a, m in zip(rows[y * stride:(y + 1) * stride], mask)) for y in range(h))
        diff = first_difference(got, b"".join(pack_bits(row) for row in px), stride)
        if diff:
            problems.append("decoded rows differ from the pixels saved: " + diff)
        problems += filter_type_problems(saved, e)
        return problems
    finally:
        clean_checked_save(runner, e, src, out)


# ---------------------------------------------------------------------------------------------------
# inputs: the netpbm formats and their sample scaling.

def scale(v, maxval):
    """The host's 8-bit sample: the level nearest to v * 255 / maxval, halves up (exact fractions)."""
    from fractions import Fraction
    exact = Fraction(v * 255, maxval)
    return int(exact + Fraction(1, 2))


def input_entries():
    rnd = random.Random(7)
    entries = []

    def add(kind, picture, w, h, planes, want, warning=None):
        entries.append({"kind": kind, "picture": picture, "w": w, "h": h, "planes": planes, "want": want,
                        "name": "in%d" % len(entries), "warning": warning})

    w, h = 5, 3
    for maxval in (1, 3, 31, 255):
        values = [rnd.randrange(maxval + 1) for _ in range(w * h)]
        plain = b"P2\n%d %d\n%d\n" % (w, h, maxval) + b" ".join(b"%d" % v for v in values) + b"\n"
        add("plain PGM maxval %d" % maxval, plain, w, h, 1, bytes(scale(v, maxval) for v in values))
        add("raw PGM maxval %d" % maxval, pgm(w, h, bytes(values), maxval), w, h, 1,
            bytes(scale(v, maxval) for v in values))
    for maxval in (256, 1000, 65535):
        values = [rnd.randrange(maxval + 1) for _ in range(w * h * 3)]
        raw = b"".join(struct.pack(">H", v) for v in values)
        # Samples of more than 8 bits are cut, and one warning says so.
        cut = "warning: its %d-bit samples are cut to 8 bits" % maxval.bit_length()
        add("raw PPM maxval %d" % maxval, ppm(w, h, raw, maxval), w, h, 3, bytes(scale(v, maxval) for v in values),
            cut)
        add("PAM RGB maxval %d" % maxval, pam(w, h, 3, "RGB", raw, maxval), w, h, 3,
            bytes(scale(v, maxval) for v in values), cut)
    values = [rnd.randrange(256) for _ in range(w * h * 3)]
    plain = b"P3\n# a comment\n%d %d\n255\n" % (w, h) + b"\n".join(b"%d" % v for v in values)
    add("plain PPM", plain, w, h, 3, bytes(values))
    # The same pictures from standard input, read as they come, against the save of the file.
    stream_cases = [
        ("raw PPM", ppm(40, 30, make_samples(40 * 30 * 3, 31))),
        ("PAM RGBA, maxval 1000", pam(17, 9, 4, "RGB_ALPHA", b"".join(struct.pack(">H", (i * 37) % 1001)
                                                                        for i in range(17 * 9 * 4)), 1000)),
        ("plain PGM", b"P2 6 5 31\n" + b" ".join(b"%d" % ((i * 7) % 32) for i in range(30))),
        ("PNG", png_file(12, 7, 2, make_samples(12 * 7 * 3, 32), filters=(1, 4))),
    ]
    for kind, picture in stream_cases:
        for interlace in INTERLACES:
            entries.append({"kind": "standard input, %s, %s" % (kind, interlace), "stream": True,
                            "picture": picture, "interlace": interlace, "name": "in%d" % len(entries)})
    entries.append({"kind": "a file over 4 GiB with the picture at its start", "large": True,
                    "name": "in%d" % len(entries)})
    # A signal while plughost waits on a pipe whose writer neither writes on nor closes it.
    for what, first in (("nothing yet", b""), ("a netpbm header", b"P6 64 64 255\n" + bytes(100)),
                        ("the start of a PNG", png_file(4, 4, 2, bytes(48))[:20])):
        for sig in (signal.SIGINT, signal.SIGTERM):
            entries.append({"kind": "%s while standard input has sent %s" % (signal.Signals(sig).name, what),
                            "interrupt": sig, "first": first, "name": "in%d" % len(entries)})
    return entries


def wait_for_handler(pid, sig, limit=30.0):
    """Waits until the process catches `sig`: a signal sent before plughost has installed its handler
    (a slow start under a sanitizer on a loaded machine) would end it without its clean-up words."""
    end = time.time() + limit
    while time.time() < end:
        try:
            with open("/proc/%d/status" % pid) as status:
                for line in status:
                    if line.startswith("SigCgt:") and int(line.split()[1], 16) & (1 << (sig - 1)):
                        return
        except OSError:
            return
        time.sleep(0.005)


def check_interrupted_wait(runner, e):
    """plughost ends by the signal while the writer still holds the pipe open, and leaves nothing."""
    tmp = runner.path(e["name"] + ".tmp")
    os.makedirs(tmp, exist_ok=True)
    out = runner.path(e["name"] + ".out.png")
    program = subprocess.Popen([runner.plughost, "save", "-", out], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, env=dict(os.environ, TMPDIR=tmp))
    program.stdin.write(e["first"])
    program.stdin.flush()
    wait_for_handler(program.pid, e["interrupt"])
    time.sleep(0.3)
    program.send_signal(e["interrupt"])
    problems = []
    try:
        program.wait(timeout=20)
    except subprocess.TimeoutExpired:
        problems.append("still waiting on the pipe after the signal")
        program.kill()
        program.wait()
    err = program.stderr.read().decode(errors="replace")
    program.stdin.close()
    program.stdout.close()
    program.stderr.close()
    if not problems and program.returncode != -e["interrupt"]:
        problems.append("ended with %d, not by the signal: %s" % (program.returncode, err.strip()))
    elif not problems and "interrupted" not in err:
        problems.append("stderr does not say it was interrupted: %r" % err)
    if os.path.exists(out):
        problems.append("an output was made")
    if os.listdir(tmp):
        problems.append("left in the temporary folder: %r" % os.listdir(tmp))
    shutil.rmtree(tmp, ignore_errors=True)
    runner.clean(out)
    return problems


def check_from_standard_input(runner, e):
    """A save from a pipe gives the bytes a save from the file gives, and leaves no temporary file."""
    options = ["--interlace", e["interlace"]]
    rc, _, _, stderr, from_file, src, out = runner.save(e["name"], e["picture"], options, json_line=False)
    problems = [] if rc == 0 and from_file else ["from the file: exit %d %s" % (rc, stderr.strip())]
    tmp = runner.path(e["name"] + ".tmp")
    os.makedirs(tmp, exist_ok=True)
    proc = subprocess.run([runner.plughost, "save", "-", "-"] + options, input=e["picture"], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=120, env=dict(os.environ, TMPDIR=tmp))
    if proc.returncode != 0 or proc.stdout != from_file:
        problems.append("from standard input: exit %d, %d bytes, %s" % (proc.returncode, len(proc.stdout),
                                                                       proc.stderr.decode(errors="replace").strip()))
    if os.listdir(tmp):
        problems.append("left in the temporary folder: %r" % os.listdir(tmp))
    shutil.rmtree(tmp, ignore_errors=True)
    runner.clean(src, out)
    return problems


def check_large_file(runner, e):
    """Offsets past 2 and 4 GiB on the 32-bit build: the file is measured and read, not refused."""
    picture = pgm(6, 4, make_samples(24, 33))
    src = runner.write(e["name"] + ".pgm", picture)
    out = runner.path(e["name"] + ".out.png")
    try:
        with open(src, "r+b") as f:
            f.truncate((4 << 30) + 12345)  # sparse: no disk space is taken
    except OSError as err:
        runner.clean(src)
        return ["cannot make the sparse file: %s" % err]
    rc, _, stderr = runner.run(["save", src, out])
    problems = [] if rc == 0 else ["exit %d: %s" % (rc, stderr.strip())]
    if rc == 0:
        oracle, rows, _ = runner.decode(e["name"], open(out, "rb").read())
        if rows != make_samples(24, 33):
            problems.append("decoded rows differ from the picture's")
    runner.clean(src, out)
    return problems


def check_input(runner, e):
    if e.get("stream"):
        return check_from_standard_input(runner, e)
    if e.get("large"):
        return check_large_file(runner, e)
    if e.get("interrupt"):
        return check_interrupted_wait(runner, e)
    rc, info, _, stderr, saved, src, out = runner.save(e["name"], e["picture"])
    problems = check_success(rc, info, stderr, saved, e.get("warning"))
    try:
        if problems:
            return problems
        oracle, rows, _ = runner.decode(e["name"], saved)
        if oracle.get("planes") != e["planes"]:
            problems.append("oracle planes %r, expected %d" % (oracle.get("planes"), e["planes"]))
        diff = first_difference(rows, e["want"], e["w"] * e["planes"])
        if diff:
            problems.append("decoded rows differ from the scaled samples: " + diff)
        return problems
    finally:
        runner.clean(src, out)


# ---------------------------------------------------------------------------------------------------
# layout: where every chunk sits and what it holds.

def fixed(v):
    """The host's 16.16 value: the nearest one."""
    return int(v * 65536 + 0.5)


def gama_value(gamma, bias):
    """The file's gamma, 100000 times (1.5 - bias) / gamma, from the record's 16.16 values, truncated."""
    return int((1.5 - fixed(bias) / 65536.0) / (fixed(gamma) / 65536.0) * 100000.0)


def chrm_value(v):
    return int(fixed(v) / 65536.0 * 100000.0)


DEFAULT_CHROMA = (0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06)


def layout_entries():
    entries = []
    displays = [
        ("defaults", [], 2.2, 0.5, DEFAULT_CHROMA),
        ("gamma 1.8, bias 0.5", ["--display-gamma", "1.8", "--gamma-bias", "0.5"], 1.8, 0.5, DEFAULT_CHROMA),
        ("gamma 1.0, bias 0", ["--display-gamma", "1.0", "--gamma-bias", "0"], 1.0, 0.0, DEFAULT_CHROMA),
        ("other primaries", ["--chromaticities", "0.3457,0.3585,0.7347,0.2653,0.1596,0.8404,0.0366,0.0001"], 2.2, 0.5,
         (0.3457, 0.3585, 0.7347, 0.2653, 0.1596, 0.8404, 0.0366, 0.0001)),
        ("gamma 2.5, bias 0.25", ["--display-gamma", "2.5", "--gamma-bias", "0.25"], 2.5, 0.25, DEFAULT_CHROMA),
    ]
    for mode in ("rgb", "indexed", "gray"):
        for label, options, gamma, bias, chroma in displays:
            for interlace in INTERLACES:
                entries.append({"kind": "%s %s" % (mode, label), "mode": mode, "options": options, "gamma": gamma,
                                "bias": bias, "chroma": chroma, "interlace": interlace,
                                "name": "lay%d" % len(entries)})
    return entries


def be32(data, at):
    return struct.unpack(">I", data[at:at + 4])[0]


def check_layout(runner, e):
    w, h = 7, 5
    if e["mode"] == "indexed":
        rnd = random.Random(3)
        picture = png_file(w, h, 3, make_samples(w * h, 3), palette=bytes(rnd.randrange(256) for _ in range(768)))
    elif e["mode"] == "rgb":
        picture = ppm(w, h, make_samples(w * h * 3, 4))
    else:
        picture = pgm(w, h, make_samples(w * h, 5))
    rc, info, _, stderr, f, src, out = runner.save(e["name"], picture,
                                                    e["options"] + ["--interlace", e["interlace"], "--filter", "up"])
    problems = check_success(rc, info, stderr, f)
    runner.clean(src, out)
    if problems:
        return problems
    indexed = e["mode"] == "indexed"
    idat_at = 873 if indexed else 93
    want_order = [b"IHDR", b"gAMA", b"cHRM"] + ([b"PLTE"] if indexed else []) + [b"IDAT", b"IEND"]
    found = chunks_of(f)
    if [c.kind for c in found] != want_order:
        return ["chunks %r, expected %r" % ([c.kind for c in found], want_order)]
    for c in found:
        if not crc_matches(c):
            problems.append("%s CRC is wrong" % c.kind.decode())
    offsets = {c.kind: c.at for c in found}
    for ctype, at in ((b"IHDR", 8), (b"gAMA", 33), (b"cHRM", 49), (b"PLTE", 93), (b"IDAT", idat_at)):
        if ctype in offsets and offsets[ctype] != at:
            problems.append("%s at %d, expected %d" % (ctype.decode(), offsets[ctype], at))
    colour = {"rgb": 2, "indexed": 3, "gray": 0}[e["mode"]]
    ihdr = tuple(saved_header(f))
    want_ihdr = (w, h, 8, colour, 0, 0, 1 if e["interlace"] == "adam7" else 0)
    if ihdr != want_ihdr:
        problems.append("IHDR %r, expected %r" % (ihdr, want_ihdr))
    if be32(f, 33) != 4 or be32(f, 49) != 32 or (indexed and be32(f, 93) != 768):
        problems.append("chunk lengths gAMA %d, cHRM %d" % (be32(f, 33), be32(f, 49)))
    if be32(f, 41) != gama_value(e["gamma"], e["bias"]):
        problems.append("gAMA %d, expected %d" % (be32(f, 41), gama_value(e["gamma"], e["bias"])))
    chrm = [be32(f, 57 + 4 * i) for i in range(8)]
    want_chrm = [chrm_value(v) for v in e["chroma"]]
    if chrm != want_chrm:
        problems.append("cHRM %r, expected %r" % (chrm, want_chrm))
    idat_length = be32(f, idat_at)
    if f[idat_at + 4:idat_at + 8] != b"IDAT":
        problems.append("no IDAT type at %d" % (idat_at + 4))
    if be32(f, idat_at + 8 + idat_length) != zlib.crc32(f[idat_at + 4:idat_at + 8 + idat_length]) & 0xFFFFFFFF:
        problems.append("the IDAT CRC after %d bytes of data is wrong" % idat_length)
    if f[-12:] != bytes([0, 0, 0, 0, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82]):
        problems.append("the file does not end in the 12 IEND bytes: %r" % f[-12:])
    want_length = (897 if indexed else 117) + idat_length
    if len(f) != want_length:
        problems.append("file of %d bytes, expected %d plus the IDAT data: %d" % (len(f), want_length - idat_length,
                                                                                  want_length))
    return problems


def check_known_values(runner, e):
    """The display settings' values worked out by hand."""
    problems = []
    for options, at, want in ((["--display-gamma", "1.8", "--gamma-bias", "0.5"], 41, 55555),
                              (["--display-gamma", "1.0", "--gamma-bias", "0"], 41, 150000),
                              ([], 41, 45454), ([], 57, 31269)):
        rc, info, _, stderr, f, src, out = runner.save(e["name"], pgm(2, 2, bytes(4)), options)
        runner.clean(src, out)
        if rc != 0 or f is None:
            problems.append("%r: exit %d %s" % (options, rc, stderr.strip()))
        elif be32(f, at) != want:
            problems.append("%r: %d at byte %d, expected %d" % (options, be32(f, at), at, want))
    # --no-gamma leaves out gAMA and nothing else; cHRM then follows IHDR directly.
    for options, want in ((["--no-gamma"], [b"IHDR", b"cHRM", b"IDAT", b"IEND"]),
                          ([], [b"IHDR", b"gAMA", b"cHRM", b"IDAT", b"IEND"])):
        rc, info, _, stderr, f, src, out = runner.save(e["name"], pgm(2, 2, bytes(4)), options)
        runner.clean(src, out)
        found = [c.kind for c in chunks_of(f)] if rc == 0 and f is not None else None
        if found != want:
            problems.append("%r: exit %d, chunks %r, expected %r %s" % (options, rc, found, want, stderr.strip()))
        elif options and be32(f, 41) != chrm_value(DEFAULT_CHROMA[0]):
            problems.append("%r: the white point is not right after IHDR" % options)
    return problems


def check_adaptive(runner, e):
    """Each row of an adaptive save carries the type with the smallest sum of magnitudes."""
    w, h, planes = e["w"], 9, e["planes"]
    rnd = random.Random(e["seed"])
    # Rows of different character, so that several types win somewhere.
    samples = bytearray()
    for y in range(h):
        for i in range(w * planes):
            samples.append([(i * 7) & 255, (y * 40) & 255, rnd.randrange(256), (i + y * 3) & 255, 128][y % 5])
    picture = ppm(w, h, bytes(samples)) if planes == 3 else pgm(w, h, bytes(samples))
    rc, info, _, stderr, saved, src, out = runner.save(e["name"], picture, ["--filter", "adaptive"])
    runner.clean(src, out)
    problems = check_success(rc, info, stderr, saved)
    if problems:
        return problems
    prev = bytes(w * planes)
    chosen = []
    for ftype, _, plain in scanlines(saved):
        want = adaptive_choice(plain, prev, planes)
        chosen.append(ftype)
        if ftype != want:
            problems.append("row %d has filter %d, the smallest sum is %d's" % (len(chosen) - 1, ftype, want))
        prev = plain
    if len(set(chosen)) < 2:
        problems.append("every row chose %r: the picture does not test the choice" % chosen)
    return problems


# ---------------------------------------------------------------------------------------------------
# options: what the plug-in is told and what it writes back.

def option_entries():
    entries = []
    w, h = 9, 6
    rgb = make_samples(w * h * 3, 11)
    # (kind, picture, options, interlace written back, filter written back)
    for interlace in INTERLACES:
        for filt in FILTERS:
            entries.append(("given " + interlace + " " + filt, ppm(w, h, rgb), ["--interlace", interlace, "--filter", filt],
                            interlace, filt))
    entries += [
        # A picture with no stored options gets the adaptive filter and no interlacing.
        ("netpbm, no options", ppm(w, h, rgb), [], "none", "adaptive"),
        ("netpbm, only the filter", ppm(w, h, rgb), ["--filter", "sub"], "none", "sub"),
        ("netpbm, only the interlacing", ppm(w, h, rgb), ["--interlace", "adam7"], "adam7", "adaptive"),
        ("interlaced Paeth PNG, no options", png_file(w, h, 2, rgb, interlace=1, filters=(4,)), [], "adam7", "paeth"),
        ("plain Up PNG, no options", png_file(w, h, 2, rgb, filters=(2,)), [], "none", "up"),
        ("PNG of mixed filters, no options", png_file(w, h, 2, rgb, filters=(0, 1, 2, 3, 4)), [], "none", "adaptive"),
        ("interlaced Paeth PNG, options override", png_file(w, h, 2, rgb, interlace=1, filters=(4,)),
         ["--interlace", "none", "--filter", "average"], "none", "average"),
        # Without a terminal the dialog would be cancelled; the stand-in's user presses OK.
        ("--dialog confirms the document's own", png_file(w, h, 2, rgb, interlace=1, filters=(4,)),
         ["--dialog", "--dialog-script", "ok"], "adam7", "paeth"),
        ("--dialog confirms the options given", ppm(w, h, rgb),
         ["--dialog", "--dialog-script", "ok", "--interlace", "adam7", "--filter", "up"], "adam7", "up"),
        ("--dialog on a netpbm picture", ppm(w, h, rgb), ["--dialog", "--dialog-script", "ok"], "none", "adaptive"),
    ]
    # A bitmap's options are a grayscale image's: given, its file's own, the dialog's.
    px = bitmap_pixels(w, h, 12)
    entries += [
        ("bitmap, options given", raw_pbm(w, h, px), ["--interlace", "adam7", "--filter", "paeth"], "adam7", "paeth"),
        ("PBM, no options", raw_pbm(w, h, px), [], "none", "none"),
        ("interlaced Sub 1-bit PNG, no options", bitmap_png(w, h, px, interlace=1, filters=(1,)), [], "adam7", "sub"),
        ("1-bit PNG of mixed filters, no options", bitmap_png(w, h, px, filters=(0, 1, 2, 3, 4)), [], "none",
         "adaptive"),
        ("--dialog on a 1-bit PNG", bitmap_png(w, h, px, filters=(3,)),
         ["--dialog", "--dialog-script", "click 8002; ok"], "adam7", "average"),
    ]
    return [{"kind": "options", "desc": k, "picture": p, "options": o, "interlace": i, "filter": f,
             "name": "opt%d" % n} for n, (k, p, o, i, f) in enumerate(entries)]


def check_option(runner, e):
    rc, info, _, stderr, saved, src, out = runner.save(e["name"], e["picture"], e["options"])
    runner.clean(src, out)
    problems = check_success(rc, info, stderr, saved)
    if problems:
        return problems
    if info["interlace"] != e["interlace"] or info["filter"] != e["filter"]:
        problems.append("written back %s / %s, expected %s / %s" % (info["interlace"], info["filter"], e["interlace"],
                                                                     e["filter"]))
    if saved[28] != (1 if e["interlace"] == "adam7" else 0):
        problems.append("IHDR interlace %d" % saved[28])
    types = set(t for t, _, _ in scanlines(saved))
    if e["filter"] != "adaptive" and types != {FILTERS.index(e["filter"])}:
        problems.append("row filter types %r for %s" % (sorted(types), e["filter"]))
    # Without --json the same is said in words.
    rc, _, stdout, stderr, saved, src, out = runner.save(e["name"] + "w", e["picture"], e["options"], json_line=False)
    runner.clean(src, out)
    words = "%s, %s)" % ("Adam7 interlacing" if e["interlace"] == "adam7" else "no interlacing",
                         "no filter" if e["filter"] == "none" else e["filter"] + " filter")
    if rc != 0 or not stderr.startswith("plughost: saved %s (" % out) or words not in stderr or stdout:
        problems.append("without --json: exit %d, stdout %r, stderr %r does not say %r" % (
            rc, stdout.strip(), stderr.strip(), words))
    return problems


# ---------------------------------------------------------------------------------------------------
# faults: every failure gives its code and message, holds nothing, leaves no file.

def fault_entries():
    w, h = 12, 10
    rgb = ppm(w, h, make_samples(w * h * 3, 21))
    entries = [
        ("cancel at the first row", rgb, ["--cancel-after-rows", "1"], 1, -128, "cancelled"),
        ("cancel at row 5", rgb, ["--cancel-after-rows", "5"], 1, -128, "cancelled"),
        ("cancel at the last row", rgb, ["--cancel-after-rows", str(h)], 1, -128, "cancelled"),
        # A failed write is one line, naming the output, why and what became of it; status 3.
        ("short write before the header ends", rgb, ["--fail-write-after", "20"], 3, -20, SHORT_WRITE),
        ("short write in the image data", rgb, ["--fail-write-after", "120"], 3, -20, SHORT_WRITE),
        ("failing scripting read", rgb, ["--fail-scripting", "1", "--filter", "up"], 1, -1700,
         "the scripting parameters could not be read or written"),
        ("failing scripting write-back", rgb, ["--fail-scripting", "2"], 1, -1700,
         "the scripting parameters could not be read or written"),
        ("bitmap: cancel at the last row", b"P4\n9 3\n\xaa\x80\x55\x00\xff\x80", ["--cancel-after-rows", "3"], 1,
         -128, "cancelled"),
        ("bitmap: short write in the image data", raw_pbm(64, 64, bitmap_pixels(64, 64, 7)),
         ["--fail-write-after", "100"], 3, -20, SHORT_WRITE),
        # Refused with the header, before the raster is read, in words; the plug-in is never asked.
        ("RGBA rows longer than 65535 bytes", pam(16384, 1, 4, "RGB_ALPHA", bytes(65536)), [], 3, None,
         "not a usable netpbm picture: a row of this 16384-pixel-wide RGB with alpha picture takes 65536 bytes, more "
         "than the 65535 bytes of a row the plug-in can save (RGB with alpha: at most 16383 pixels wide)"),
        ("RGB rows longer than 65535 bytes, from a PAM with an extra plane", pam(21846, 1, 4, "RGB", bytes(4 * 21846)),
         [], 3, None, "(RGB: at most 21845 pixels wide)"),
        ("not a PNG or netpbm file", b"GIF89a....", [], 1, -30501, "not a PNG file: it does not start with the PNG signature"),
        ("netpbm of maxval 0", b"P5 2 2 0\n\0\0\0\0", [], 3, None, "not a usable netpbm picture: maxval 0"),
        ("netpbm too short", b"P6 4 4 255\n\0\0\0", [], 3, None, "not a usable netpbm picture: the raster has 3 bytes"),
        ("netpbm too large", b"P5 40000 1 255\n", [], 3, None, "width 40000 is not between 1 and 32767"),
        ("PAM of an unknown tuple type", pam(1, 1, 4, "CMYK", bytes(4)), [], 3, None, "TUPLTYPE CMYK is not"),
        # Found only when the save reaches the row that holds it.
        ("netpbm sample above maxval in the last row", pgm(4, 3, bytes(11) + b"\x0b", maxval=10), [], 3, None,
         "not a usable netpbm picture: sample 11 is larger than maxval 10"),
        ("the same, interlaced", pgm(4, 3, bytes(11) + b"\x0b", maxval=10), ["--interlace", "adam7"], 3, None,
         "not a usable netpbm picture: sample 11 is larger than maxval 10"),
        ("16-bit sample above maxval", ppm(2, 2, bytes(22) + b"\x03\xe9", maxval=1000), [], 3, None,
         "sample 1001 is larger than maxval 1000"),
        ("plain raster that ends early", b"P2 3 3 255\n1 2 3 4 5 6 7", [], 3, None,
         "not a usable netpbm picture: the raster ends early"),
    ]
    out = [{"kind": "fault", "desc": d, "picture": p, "options": o, "exit": x, "code": c, "words": wd,
            "name": "fault%d" % n} for n, (d, p, o, x, c, wd) in enumerate(entries)]
    out.append({"kind": "counted", "desc": "every failing buffer, pointer and seek", "name": "counted"})
    out.append({"kind": "usage", "desc": "usage errors", "name": "usage"})
    out.append({"kind": "known", "desc": "gAMA and cHRM values worked out by hand", "name": "known"})
    return out


def check_failure(runner, name, picture, options, want_exit, want_code, want_words):
    rc, info, _, stderr, saved, src, out = runner.save(name, picture, options)
    runner.clean(src)
    problems = []
    if rc != want_exit:
        problems.append("exit %d, expected %d (stderr: %s)" % (rc, want_exit, stderr.strip()[:300]))
    if saved is not None or os.path.exists(out):
        problems.append("a file of %d bytes was left behind" % len(saved or b""))
        runner.clean(out)
    if "leak" in stderr:
        problems.append("something was left held: %s" % stderr.strip())
    lines = stderr.splitlines()
    if want_code is not None:
        if info is None or info.get("result") != want_code:
            problems.append("JSON %r, expected result %d" % (info, want_code))
        # The result's line first; the lines after it name the input or the output left as it was.
        if want_code == -20 and len(lines) != 1:
            problems.append("a failed write gives %d lines, not one: %r" % (len(lines), stderr))
        if not lines or any(not l.startswith(("plughost: %s: " % src, "plughost: %s: " % out)) for l in lines):
            problems.append("stderr %r: not the result's line followed by lines naming the files" % stderr[:300])
        else:
            match = STDERR_LINE.match(lines[0])
            if not match:
                problems.append("stderr not 'plughost: NAME: words (result CODE)': %r" % lines[0])
            # A failed write or seek is the output's problem and names it; the rest name the input.
            named = out if want_code in (-20, -36) else src
            if match.group(1) != named or int(match.group(3)) != want_code or match.group(2) != want_words:
                problems.append("stderr %r, expected %r" % (lines[0], "plughost: %s: %s (result %d)" % (
                    named, want_words, want_code)))
    elif want_words not in stderr or not stderr.startswith("plughost: %s: " % src):
        problems.append("stderr %r does not name the file and say %r" % (stderr.strip(), want_words))
    return problems


def check_counted(runner, e):
    """--fail-buffer N, --fail-pointer N, --fail-seek N for N = 1, 2, ... each fail cleanly, until N is past
    the save's last call of that kind and it succeeds. Seeks 1 and 2 are write start's (the signature
    and the IDAT length's position), 3 to 5 write finish's (the end, back to the length, the end again)."""
    w, h = 6, 4
    problems = []
    for interlace in INTERLACES:
        picture = ppm(w, h, make_samples(w * h * 3, 31))
        # The plug-in answers a row buffer it cannot obtain with -30501, as a read does. The compression
        # library takes deflate's state, window and tables from the host in one block.
        for flag, code, words, at_least in (("--fail-buffer", -30501, "the plug-in could not obtain its row buffers", 3),
                                            ("--fail-pointer", -108, "out of memory", 1),
                                            ("--fail-seek", -36, "the host could not read or position the file", 5)):
            n = 1
            while True:
                options = [flag, str(n), "--interlace", interlace]
                rc, info, _, stderr, saved, src, out = runner.save(e["name"], picture, options)
                runner.clean(src, out)
                if rc == 0:
                    break
                for p in check_failure(runner, e["name"], picture, options, 1, code, words):
                    problems.append("%s %d (%s): %s" % (flag, n, interlace, p))
                n += 1
                if n > 40:
                    problems.append("%s: still failing at call 40" % flag)
                    break
            if n - 1 < at_least:
                problems.append("%s: only %d calls of the save could fail, expected at least %d" % (flag, n - 1,
                                                                                                   at_least))
            if flag == "--fail-seek" and n - 1 != 5:
                problems.append("--fail-seek: %d seeks in the save, expected 2 at write start and 3 at write finish" %
                                (n - 1))
    return problems


def png_colour_type(path):
    """The colour type in the IHDR of the PNG file at `path`."""
    with open(path, "rb") as f:
        return f.read(26)[25]


def check_usage(runner, e):
    problems = []
    picture = runner.write("usage.ppm", ppm(1, 1, b"abc"))
    out = runner.path("usage.out.png")
    for options in (["--interlace", "yes"], ["--filter", "best"], ["--display-gamma", "0"], ["--display-gamma", "x"],
                    ["--gamma-bias", "1.5"], ["--gamma-bias", "-0.1"], ["--chromaticities", "1,2,3"],
                    ["--chromaticities", "0.1,0.1,0.1,0.1,0.1,0.1,0.1,2"], ["--fail-write-after", "-1"],
                    ["--no-gamma", "--display-gamma", "1.8"], ["--no-gamma", "--gamma-bias", "0.2"],
                    ["--no-such-option"]):
        rc, _, stderr = runner.run(["save", picture, out] + options)
        if rc != 2 or not stderr:
            problems.append("%r: exit %d, expected 2 with a message" % (options, rc))
        if os.path.exists(out):
            problems.append("%r: an output was made" % options)
            runner.clean(out)
    # Display settings that cannot be written as given are refused in words before anything is
    # written, never replaced by others: an existing output stays as it was.
    existing = runner.write("usage.kept.png", b"an existing file, not a picture\n")
    for options, words in (
            (["--display-gamma", "1e-9"], "the record would carry a gamma of 0"),
            (["--display-gamma", "0.0001"], "it would be written as 9362.28571"),
            (["--gamma-bias", "1.4999999"], "no gAMA chunk would be written"),
            (["--display-gamma", "32767", "--gamma-bias", "1.4"], "no gAMA chunk would be written"),
            (["--chromaticities", "0,0,0,0,0,0,0,0"], "the white point's y is 0"),
            (["--chromaticities", "0.3127,0.329,0.9,0.3,0.3,0.6,0.15,0.06"], "the red's x + y is more than 1"),
            (["--chromaticities", "0.3127,0.329,0.1,0.1,0.2,0.2,0.3,0.3"], "lie on one line")):
        rc, stdout, stderr = runner.run(["save", picture, existing] + options)
        text = stderr.decode(errors="replace") if isinstance(stderr, bytes) else stderr
        if rc != 2 or words not in text or not text.startswith("plughost: ") or len(text.splitlines()) != 1:
            problems.append("%r: exit %d, stderr %r, expected 2 and %r" % (options, rc, text, words))
        with open(existing, "rb") as f:
            if f.read() != b"an existing file, not a picture\n":
                problems.append("%r: the existing output was changed" % options)
        # A batch refuses them as a whole, before a worker starts.
        folder = runner.path("usage.batch")
        os.makedirs(folder, exist_ok=True)
        rc, _, stderr = runner.run(["save", picture, "-d", folder] + options)
        text = stderr.decode(errors="replace") if isinstance(stderr, bytes) else stderr
        if rc != 2 or words not in text or len(text.splitlines()) != 1 or os.listdir(folder):
            problems.append("%r with -d: exit %d, %r, %r" % (options, rc, text, os.listdir(folder)))
    # A picture whose rows the plug-in cannot save, and a PAM whose planes the tuple type names:
    # the one refused before its raster is read, with an existing output left as it was; the other
    # saved as RGB, its fourth plane left out, and said so.
    wide = runner.write("usage.wide.ppm", b"P6 21846 2 255\n" + bytes(6 * 21846))
    rc, _, stderr = runner.run(["save", wide, existing])
    text = stderr.decode(errors="replace") if isinstance(stderr, bytes) else stderr
    with open(existing, "rb") as f:
        kept = f.read() == b"an existing file, not a picture\n"
    if rc != 3 or "(RGB: at most 21845 pixels wide)" not in text or not kept:
        problems.append("a PPM 21846 wide: exit %d, %r, the existing output %s" % (rc, text, "kept" if kept else "changed"))
    rgb4 = runner.write("usage.rgb4.pam", pam(2, 1, 4, "RGB", bytes([1, 2, 3, 4, 5, 6, 7, 8])))
    rc, _, stderr = runner.run(["save", rgb4, out])
    text = stderr.decode(errors="replace") if isinstance(stderr, bytes) else stderr
    if rc != 0 or "(2 × 1 RGB, " not in text:
        problems.append("a PAM of TUPLTYPE RGB and DEPTH 4: exit %d, %r" % (rc, text))
    elif png_colour_type(out) != 2:
        problems.append("a PAM of TUPLTYPE RGB and DEPTH 4 was saved as colour type %r" % png_colour_type(out))
    runner.clean(out)
    # At the edge of what the record carries, still as given (to within a unit and 0.1 %).
    for options in (["--display-gamma", "0.01"], ["--display-gamma", "1", "--gamma-bias", "1.49"],
                    ["--chromaticities", "0.3457,0.3585,0.7347,0.2653,0.1596,0.8404,0.0366,0.0001"]):
        rc, _, stderr = runner.run(["save", picture, out] + options)
        if rc != 0:
            problems.append("%r: exit %d, %r" % (options, rc, stderr))
        runner.clean(out)
    rc, _, stderr = runner.run(["save", picture])
    if rc != 2:
        problems.append("no OUT: exit %d, expected 2" % rc)
    missing = runner.path("missing.ppm")
    rc, stdout, stderr = runner.run(["save", missing, out, "--json"])
    if rc != 3 or not stderr.startswith("plughost: %s: cannot open" % missing) or stdout:
        problems.append("a missing input: exit %d, stdout %r, stderr %r" % (rc, stdout, stderr))
    rc, _, stderr = runner.run(["save", picture, os.path.join(missing, "x.png")])
    if rc != 3 or "cannot create" not in stderr:
        problems.append("an output that cannot be created: exit %d, stderr %r" % (rc, stderr))
    return problems


def check_fault(runner, e):
    if e["kind"] == "counted":
        return check_counted(runner, e)
    if e["kind"] == "usage":
        return check_usage(runner, e)
    if e["kind"] == "known":
        return check_known_values(runner, e)
    return check_failure(runner, e["name"], e["picture"], e["options"], e["exit"], e["code"], e["words"])


# ---------------------------------------------------------------------------------------------------

def entries_for(group):
    if group == "pixels":
        pixels = pixel_entries()

        def check(runner, e):
            return check_bitmap(runner, e) if "bitmap" in e else check_pixels(runner, e)
        return pixels + bitmap_entries(len(pixels) + 1), check
    if group == "inputs":
        return input_entries(), check_input
    if group == "layout":
        adaptive = [{"kind": "adaptive", "w": w, "planes": p, "seed": w * 10 + p, "name": "ad%d_%d" % (w, p)}
                    for w in (1, 5, 33) for p in (1, 3)]

        def check(runner, e):
            return check_adaptive(runner, e) if e["kind"] == "adaptive" else check_layout(runner, e)
        return layout_entries() + adaptive, check
    if group == "options":
        return option_entries(), check_option
    return fault_entries(), check_fault


def entry_label(e):
    return "%s %s" % (e["name"], e.get("desc", "%dx%d" % (e.get("w", 0), e.get("h", 0))))


def check_group(group):
    """The group's entries, checked side by side, each by the group's check."""
    def run(runner, tally):
        entries, check = entries_for(group)
        run_entries(tally, entries, lambda e: check(runner, e), runner.jobs, kind=lambda e: e["kind"],
                    label=entry_label,
                    errors=(OSError, subprocess.SubprocessError, zlib.error, struct.error, ValueError, IndexError))
    return run


GROUPS = {group: check_group(group) for group in ("pixels", "inputs", "layout", "options", "faults")}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--plughost", required=True)
    parser.add_argument("--oracle", required=True)
    parser.add_argument("--jobs", type=int, default=len(os.sched_getaffinity(0)))
    return run_groups(GROUPS, SaveRunner, parser)


if __name__ == "__main__":
    sys.exit(main())
