#!/usr/bin/env python3
"""plughost's words about files and about its command line, run against the real plug-in: bytes from a
file never reach the terminal raw, `info` and `open` agree on every file, and a bad command line is
told in plain words with exit status 2.

Groups (one CTest test each):
  bytes   chunk types and text keywords with control bytes, escape sequences and bytes of 0x80 and
          over: escaped in info's text and JSON and in open's warnings, info never ends by an exception
  agree   a table of files made to stop an open at each point (and some that open although they look
          odd), run through both info and open: the same verdict, the same reason on open's first
          line; then every cut of a small file and each of its bytes flipped
  usage   a table of bad command lines: exit 2, "plughost: " and the reason, nothing written
  limits  an open under a limit on the address space (ulimit -v): the system's refusal, in words
  many    a file of thousands of chunks: open's warnings bounded and counted by type, info listing every
          chunk and keyword, and the memory of open and info flat from 40000 to 400000 chunks

Usage: PYTHONPATH=testing check_words.py GROUP --plughost PATH
"""

import argparse
import concurrent.futures
import json
import os
import shutil
import struct
import subprocess
import sys
import zlib

from harness.pngchunks import walk
from harness.pngwriter import SIGNATURE, chunk, ihdr, row_bytes, row_groups
from harness.runner import Runner
from harness.tally import run_groups


def rows(w, h, colour_type=2, depth=8):
    """Filtered rows (filter type none) of a w × h image whose bytes do not repeat soon."""
    length = row_bytes(w, colour_type, depth)
    return b"".join(b"\x00" + bytes((x * 7 + y * 13 + (x * y) % 11) % 256 for x in range(length)) for y in range(h))


def png(w, h, colour_type=2, depth=8, before=b"", idats=None, after=b"", end=True):
    """A PNG file: header, `before`, the IDAT chunks (one with the whole stream unless given), `after`, IEND."""
    if idats is None:
        idats = [zlib.compress(rows(w, h, colour_type, depth))]
    data = b"".join(chunk(b"IDAT", d) for d in idats)
    return SIGNATURE + chunk(b"IHDR", ihdr(w, h, depth, colour_type)) + before + data + after + \
        (chunk(b"IEND", b"") if end else b"")


def interlaced_bytes(w, h):
    """The bytes of the rows of every Adam7 pass of a w × h 8-bit grey image, filter bytes included."""
    return sum((len(cols) + 1) * len(lines) for cols, lines in row_groups(w, h, 1))


def split(data, *cuts):
    """`data` cut at the given offsets into pieces, for IDAT chunks of those sizes."""
    pieces, start = [], 0
    for c in cuts:
        pieces.append(data[start:c])
        start = c
    return pieces + [data[start:]]


class WordsRunner(Runner):
    """plughost run in the scratch folder, so that a bare name on its command line is a file there."""

    timeout = 60

    def __init__(self, plughost):
        super().__init__(plughost, prefix="plughost-words-")

    def run(self, args, cwd=None):
        return super().run(args, cwd=cwd or self.root)


def raw_bytes(data):
    """The bytes a terminal would act on or show as garbage: controls other than newline, DEL, and
    bytes that are not part of valid UTF-8."""
    faults = [b for b in data if (b < 0x20 and b != 0x0A) or b == 0x7F]
    try:
        data.decode("utf-8")
    except UnicodeDecodeError as e:
        faults.append("invalid UTF-8 at %d" % e.start)
    return faults


# ---------------------------------------------------------------------------------------------------
# bytes

def check_bytes(runner, checks):
    # (label, chunk type, what info prints for it)
    types = [
        ("a byte of 0x9a", b"\x9aaBc", r"\x9aaBc"),
        ("an escape sequence that clears the screen", b"\x1b[2J", r"\x1b\x5b\x32J"),
        ("a NUL and a newline", b"a\x00\nb", r"a\x00\x0ab"),
        ("bytes of 0xff", b"\xff\xffab", r"\xff\xffab"),
        ("a backslash, so that an escape is never ambiguous", b"ab\\c", r"ab\x5cc"),
    ]
    for label, kind, shown in types:
        # The strange chunk comes after the image data, with a checksum that does not match, so that
        # open names it in a warning too.
        bad = bytearray(chunk(kind, b"xyz"))
        bad[-1] ^= 1
        path = runner.write("type.png", png(6, 4, after=bytes(bad)))
        faults = []
        code, out, err = runner.run(["info", path])
        if code != 0 or ("    %s at " % shown).encode() not in out or ("drops: %s" % shown).encode() not in out:
            faults.append("info: exit %d, %r" % (code, out))
        faults += ["info: %r" % f for f in raw_bytes(out + err)]
        code, out, err = runner.run(["info", path, "--json"])
        try:
            line = json.loads(out)
            if line["chunks"][2]["type"] != shown or line["notKept"] != [shown] or line["problem"] is not None:
                faults.append("info --json: %r" % line)
        except (ValueError, KeyError, IndexError) as e:
            faults.append("info --json: exit %d, %s, %r %r" % (code, e, out, err))
        if code != 0:
            faults.append("info --json: exit %d" % code)
        faults += ["info --json: %r" % f for f in raw_bytes(out + err)]
        code, out, err = runner.run(["open", path])
        if code != 0 or ("warning: the checksum of the %s chunk" % shown).encode() not in err:
            faults.append("open: exit %d, %r" % (code, err))
        faults += ["open: %r" % f for f in raw_bytes(out + err)]
        checks.check("a chunk type with %s is escaped" % label, faults)

    # Text keywords are Latin-1: its letters come out as UTF-8, control bytes escaped.
    keywords = [
        (b"Title", "Title"),
        (b"Caf\xe9", "Café"),
        (b"a\x1b]0;owned\x07b", r"a\x1b]0;owned\x07b"),
        (b"x\x85y", r"x\x85y"),
    ]
    text = b"".join(chunk(b"tEXt", k + b"\x00value") for k, _ in keywords)
    path = runner.write("text.png", png(6, 4, before=text))
    faults = []
    code, out, err = runner.run(["info", path])
    for _, shown in keywords:
        if ("  text: %s\n" % shown).encode() not in out:
            faults.append("info lacks the keyword %r: %r" % (shown, out))
    faults += ["info: %r" % f for f in raw_bytes(out + err)]
    code, out, err = runner.run(["info", path, "--json"])
    try:
        if json.loads(out)["textKeywords"] != [shown for _, shown in keywords]:
            faults.append("info --json: %r" % out)
    except (ValueError, KeyError) as e:
        faults.append("info --json: exit %d, %s, %r %r" % (code, e, out, err))
    checks.check("text keywords in Latin-1 come out as UTF-8, their control bytes escaped", faults)

    # Several files, one of them every kind of odd at once: one line each, never an abort.
    odd = png(6, 4, before=chunk(b"t\xe9Xt", b"\xff\xfe\x00\x80") + chunk(b"zTXt", b"\x80\x81\x00\x00x"))
    paths = [runner.write("odd.png", odd), runner.write("plain.png", png(3, 3)), runner.write("junk.png", b"\x89PNG\x00")]
    code, out, err = runner.run(["info", "--json"] + paths)
    faults = [] if code == 1 else ["exit %d (the junk file is not a PNG, so 1), %r" % (code, err)]
    try:
        lines = [json.loads(line) for line in out.decode().splitlines()]
        if [line["file"] for line in lines] != paths:
            faults.append("files %r" % [line["file"] for line in lines])
    except ValueError as e:
        faults.append("%s: %r" % (e, out))
    checks.check("info --json goes through every file, whatever bytes they hold", faults)

    # A file name that is not UTF-8, in the JSON lines of info and of a batch: its bytes come back.
    name = os.fsdecode(b"\xff-name.png")
    path = runner.write(name, png(3, 3))
    out_dir = os.path.join(runner.root, "batch-out")
    os.mkdir(out_dir)
    faults = []
    for args in (["info", path, "--json"], ["open", path, "-d", out_dir, "--json"],
                 ["save", path, "-d", out_dir, "--json"]):
        code, out, err = runner.run(args)
        try:
            lines = [json.loads(line) for line in out.decode().splitlines()]
            if code != 0 or len(lines) != 1 or not os.fsencode(lines[0]["file"]).endswith(b"/\xff-name.png"):
                faults.append("%s: exit %d, %r, %r" % (args[0], code, out, err))
        except (ValueError, KeyError) as e:
            faults.append("%s: exit %d, %s, %r, %r" % (args[0], code, e, out, err))
    checks.check("a file name that is not UTF-8 is no end of a JSON line", faults)


# ---------------------------------------------------------------------------------------------------
# agree

def verdicts(runner, path):
    """(info's problem or None, info's exit, open's exit, open's first line)"""
    code, out, err = runner.run(["info", path, "--json"])
    try:
        line = json.loads(out)
        problem, host_limit = line["problem"], line["hostLimit"]
    except (ValueError, KeyError):
        problem, host_limit = "no JSON line: %r %r" % (out, err), None
    info_code = code
    code, _, err = runner.run(["open", path])
    first = err.decode(errors="replace").splitlines()[0] if err else ""
    return problem, host_limit, info_code, code, first


def agreement_faults(runner, path, expect_open):
    """What is wrong in how info and open see the file at `path`, and info's problem and hostLimit."""
    problem, host_limit, info_code, open_code, first = verdicts(runner, path)
    faults = []
    if (problem is None) != (open_code == 0):
        faults.append("info says %r (exit %d), open exits %d: %r" % (problem, info_code, open_code, first))
    if expect_open is not None and (open_code == 0) != expect_open:
        faults.append("open exits %d: %r" % (open_code, first))
    if problem is not None and open_code != 0 and open_code == 1:
        # The plug-in's own words for a stream it could not inflate are the one difference.
        said = problem.replace("the image data cannot be decompressed", "the plug-in could not decompress the image data")
        if said not in first or "(result " not in first:
            faults.append("open's first line %r does not say %r" % (first, problem))
    return faults, problem, host_limit


def sweep_faults(runner, variants):
    """agreement_faults of every (label, bytes), four at a time, as one list of faults."""
    def one(numbered):
        n, (label, data) = numbered
        faults, _, _ = agreement_faults(runner, runner.write("sweep-%d.png" % n, data), None)
        return ["%s: %s" % (label, f) for f in faults]
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        return [f for faults in pool.map(one, enumerate(variants)) for f in faults]


def check_agree(runner, checks):
    w, h = 20, 12
    stream = zlib.compress(rows(w, h))
    half = len(stream) // 2
    good = png(w, h, idats=split(stream, half, half + 40))
    idats = [c for c in walk(good) if c.kind == b"IDAT"]
    idat2 = idats[1].at  # the second IDAT's length field
    last_idat_end = idats[-1].at + 12 + idats[-1].length
    text = chunk(b"tEXt", b"Comment\x00between")
    broken_type = bytearray(good)
    broken_type[idat2 + 4] ^= 0x20  # "iDAT": its checksum no longer matches
    renamed = good[:idat2] + chunk(b"iDAT", idats[1].data) + good[idats[2].at:]
    # (label, bytes, whether open succeeds, words info gives, None for none)
    cases = [
        ("a file in three IDAT chunks", good, True, None),
        ("a file cut just after its last IDAT", good[:last_idat_end], True, None),
        ("a file cut inside IEND", good[:last_idat_end + 6], True, None),
        ("a text chunk after the image data", png(w, h, idats=split(stream, half), after=text), True, None),
        ("a damaged IEND checksum", good[:-1] + bytes([good[-1] ^ 1]), True, None),
        ("IDATs split by a text chunk", png(w, h, idats=[stream[:half]], after=text + chunk(b"IDAT", stream[half:])),
         False, "by a tEXt chunk"),
        ("a middle IDAT's type damaged", bytes(broken_type), False, "by a chunk of type iDAT whose checksum does not match"),
        ("a middle IDAT renamed, its checksum right", renamed, False, "by a iDAT chunk"),
        ("a file cut inside its second IDAT", good[:idat2 + 20], False, "inside the image data"),
        ("a file cut inside the last IDAT's checksum", good[:last_idat_end - 2], False, "inside the image data"),
        ("the last IDAT's checksum damaged", good[:last_idat_end - 1] + bytes([good[last_idat_end - 1] ^ 1]) +
         good[last_idat_end:], False, "the checksum of the IDAT chunk at byte"),
        ("IEND where the image data goes on", png(w, h, idats=[stream[:half]]), False, "IEND at byte"),
        ("a stream that ends before the last row", png(w, h, idats=[zlib.compress(rows(w, h)[:-30])]), False,
         "the compressed image data ends after"),
        ("a stream that breaks", png(w, h, idats=[stream[:6] + b"\xff" * 40]), False,
         "the image data cannot be decompressed"),
        ("a valid 100000 × 100000 header", png(100000, 100000, idats=[zlib.compress(b"\x00" * 64)]), False,
         "larger than the 32767-pixel limit of the host"),
        ("no image data at all", png(w, h, idats=[]), False, "IEND at byte"),
        ("an interlaced file", SIGNATURE + chunk(b"IHDR", ihdr(9, 9, 8, 0, interlace=1)) +
         chunk(b"IDAT", zlib.compress(b"\x00" * interlaced_bytes(9, 9))) +
         chunk(b"IEND", b""), True, None),
        ("an interlaced file short of its last pass",
         SIGNATURE + chunk(b"IHDR", ihdr(9, 9, 8, 0, interlace=1)) + chunk(b"IDAT", zlib.compress(b"\x00" * 60)) +
         chunk(b"IEND", b""), False, "the compressed image data ends after 60 of the %d bytes" % interlaced_bytes(9, 9)),
    ]
    # The zlib stream's check value (Adler-32), damaged: inflate finds it with the last row's bytes
    # when it comes in the same read, and the plug-in fails that row; in a later IDAT, or beyond
    # the plug-in's 32 KiB read in which the last row ends, it is never looked at.
    bad_check = stream[:-1] + bytes([stream[-1] ^ 1])
    split_w, split_h = 46, 697  # 32759 bytes of rows: a stored block of them is a 32770-byte stream
    split_rows = rows(split_w, split_h, 0)
    split_stream = b"\x78\x01\x01" + struct.pack("<HH", len(split_rows), len(split_rows) ^ 0xFFFF) + split_rows + \
        struct.pack(">I", zlib.adler32(split_rows) ^ 1)
    assert len(split_stream) == 32770  # its check value straddles byte 32768
    # The IDAT's data damaged after its checksum was taken, so that the stream breaks in it.
    damaged_idat = bytearray(png(w, h))
    damaged_idat[33 + 8 + 6:33 + 8 + 46] = b"\xff" * 40
    indexed = ihdr(w, h, 8, 3)
    palette = chunk(b"PLTE", bytes(range(48)))

    def indexed_png(*chunks):
        return SIGNATURE + chunk(b"IHDR", indexed) + b"".join(chunks) + \
            chunk(b"IDAT", zlib.compress(bytes(b % 16 for b in rows(w, h, 3)))) + chunk(b"IEND", b"")

    def methods(compression, filter_method):
        return SIGNATURE + chunk(b"IHDR", ihdr(w, h, 8, 2, compression, filter_method)) + \
            chunk(b"IDAT", stream) + chunk(b"IEND", b"")
    bad_second_header = bytearray(chunk(b"IHDR", indexed))
    bad_second_header[-1] ^= 1
    cases += [
        ("a wrong Adler-32 right behind the last row", png(w, h, idats=[bad_check]), False,
         "the image data's check value (its Adler-32) does not match the %d bytes" % len(rows(w, h))),
        ("a wrong Adler-32 in an IDAT after the one in which the last row ends",
         png(w, h, idats=[bad_check[:-4], bad_check[-4:]]), True, None),
        ("a wrong Adler-32 that the plug-in's 32 KiB reads split",
         png(split_w, split_h, 0, idats=[split_stream]), True, None),
        ("a damaged IDAT whose checksum does not match", bytes(damaged_idat), False,
         "damaged: the checksum of the IDAT chunk at byte 33 does not match its contents, and the image data's "
         "stream breaks in it"),
        # What every decoder refuses.
        ("IHDR compression method 1", methods(1, 0), False, "damaged: the header gives compression method 1"),
        ("IHDR filter method 1", methods(0, 1), False, "damaged: the header gives filter method 1"),
        ("a second IHDR", indexed_png(palette, chunk(b"IHDR", indexed)), False,
         "damaged: a second IHDR header at byte 93"),
        ("a second IHDR whose checksum does not match", indexed_png(bytes(bad_second_header), palette), False,
         "damaged: a second IHDR header at byte 33"),
        ("a second PLTE", indexed_png(palette, chunk(b"tEXt", b"a\x00b"), palette), False,
         "damaged: a second PLTE palette at byte 108"),
        ("an indexed picture's PLTE of 300 entries", indexed_png(chunk(b"PLTE", bytes(900))), False,
         "damaged: the PLTE palette at byte 33 has 300 entries, more than the 256"),
        # What stays lenient.
        ("an indexed picture's PLTE of 256 entries and a spare byte", indexed_png(chunk(b"PLTE", bytes(769))), True,
         None),
        ("an RGB picture's PLTE of 300 entries", png(w, h, before=chunk(b"PLTE", bytes(900))), True, None),
        ("a gray picture's PLTE", png(w, h // 3, 0, before=palette), True, None),
    ]
    for label, data, opens, words in cases:
        path = runner.write("agree.png", data)
        faults, problem, host_limit = agreement_faults(runner, path, opens)
        if words is not None and (problem is None or words not in problem):
            faults.append("info's problem %r does not say %r" % (problem, words))
        if words is None and problem is not None:
            faults.append("info's problem %r" % problem)
        checks.check("info and open agree: %s" % label, faults)

    # A sound file beyond the host's limits is not called damaged.
    code, out, _ = runner.run(["info", runner.write("huge.png", cases[14][1])])
    problem, host_limit, _, _, _ = verdicts(runner, os.path.join(runner.root, "huge.png"))
    checks.check("info tells a size the host cannot take from a damaged file", [] if code == 1 and host_limit is True and
                 b"  the host cannot take it: too large" in out and b"problem:" not in out else
                 ["exit %d, hostLimit %r, %r" % (code, host_limit, out)])
    problem, host_limit, _, _, _ = verdicts(runner, runner.write("damaged.png", cases[6][1]))
    checks.check("a damaged file is no host limit", [] if host_limit is False else ["hostLimit %r" % host_limit])

    # Sound files the host cannot take by their size: a file beyond the host's 2 GiB (sparse: its
    # picture, then a hole after IEND), and an Adam7 picture whose whole image is more than the host
    # gives one buffer. info says so and open fails with the same words, as a host limit.
    huge_file = runner.write("huge-file.png", png(w, h))
    os.truncate(huge_file, 2 ** 31 + 100)
    adam7 = SIGNATURE + chunk(b"IHDR", ihdr(21845, 32767, 8, 2, interlace=1)) + \
        chunk(b"IDAT", zlib.compress(b"\x00" * 64)) + chunk(b"IEND", b"")
    for label, path, words in (
            ("a file over 2 GiB", huge_file, "too large: the file is 2147483748 bytes, more than the 2 GiB (2147483647 bytes) that the host's files can hold"),
            ("an Adam7 picture too large for the host's address space", runner.write("huge-adam7.png", adam7),
             "too large: an Adam7 picture is held whole while it is read, and this one's 2147385345 bytes")):
        faults, problem, host_limit = agreement_faults(runner, path, False)
        code, out, _ = runner.run(["info", path])
        if problem is None or words not in problem or host_limit is not True:
            faults.append("info --json: problem %r, hostLimit %r" % (problem, host_limit))
        if code != 1 or ("  the host cannot take it: " + words).encode() not in out:
            faults.append("info: exit %d, %r" % (code, out[-400:]))
        checks.check("info and open agree: %s is beyond the host's limits" % label, faults)
    os.unlink(huge_file)

    # Every cut of a small three-IDAT file, and each of its bytes flipped in turn: info and open give
    # the same verdict each time, and open's first line gives info's reason.
    stream = zlib.compress(rows(8, 5))
    third = len(stream) // 3
    small = png(8, 5, idats=split(stream, third, 2 * third))
    checks.check("info and open agree on every cut of a file",
                 sweep_faults(runner, [("cut at %d" % n, small[:n]) for n in range(len(small))]))
    flips = []
    for i in range(len(small)):
        flipped = bytearray(small)
        flipped[i] ^= 0x20
        flips.append(("byte %d flipped" % i, bytes(flipped)))
    checks.check("info and open agree on every flipped byte of a file", sweep_faults(runner, flips))
    # The same for an indexed file with a palette and a text chunk before its image data, so that
    # every field of the header and every chunk type before the data is met damaged.
    indexed = SIGNATURE + chunk(b"IHDR", ihdr(6, 3, 8, 3)) + chunk(b"PLTE", bytes(range(12))) + \
        chunk(b"tEXt", b"k\x00v") + chunk(b"IDAT", zlib.compress(bytes(b % 4 for b in rows(6, 3, 3)))) + \
        chunk(b"IEND", b"")
    flips = []
    for i in range(8, len(indexed)):
        for bit in (0x01, 0x20):
            flipped = bytearray(indexed)
            flipped[i] ^= bit
            flips.append(("byte %d flipped by %#x" % (i, bit), bytes(flipped)))
    checks.check("info and open agree on every flipped byte of an indexed file", sweep_faults(runner, flips))


# ---------------------------------------------------------------------------------------------------
# usage

def check_usage(runner, checks):
    good = runner.write("in.png", png(4, 3))
    dash = runner.write("-dash.png", png(4, 3))
    # (label, arguments, words on stderr)
    cases = [
        ("-j 0", ["open", "in.png", "-d", "out", "-j", "0"], "plughost: --jobs: takes a whole number of 1 or more, not '0'"),
        ("-j that is no number", ["save", "in.png", "-d", "out", "-j", "many"], "takes a whole number of 1 or more"),
        ("-j too large for a number of workers", ["open", "in.png", "-d", "out", "-j", "99999999999"],
         "plughost: --jobs: takes a whole number of 1 or more, up to 2147483647, not '99999999999'"),
        ("-j beyond every whole number", ["save", "in.png", "-d", "out", "-j", "99999999999999999999999"],
         "plughost: --jobs: takes a whole number of 1 or more, up to 2147483647, not '99999999999999999999999'"),
        ("a hidden number option too large", ["open", "in.png", "--fail-read", "2147483648"],
         "plughost: --fail-read takes a whole number of 0 or more, up to 2147483647"),
        ("-j without -d (open)", ["open", "in.png", "-j", "2"], "plughost: -j sets how many files a batch converts"),
        ("-j without -d (save)", ["save", "in.png", "made.png", "-j", "2"], "it goes with -d DIR"),
        ("-o ''", ["open", "in.png", "-o", ""], "plughost: --output: an empty name is no file"),
        ("--raw ''", ["open", "in.png", "--raw", ""], "plughost: --raw: an empty name is no file"),
        ("-d ''", ["save", "in.png", "-d", ""], "plughost: --directory: an empty name is no file"),
        ("an empty FILE", ["save", "in.png", ""], "an empty name is no file"),
        ("an empty FILE after --", ["info", "--", ""], "plughost: FILE: an empty name is no file"),
        ("an unknown option", ["open", "in.png", "--bogus"], "plughost: the following argument was not expected: --bogus"),
        ("a filter that is none", ["save", "in.png", "made.png", "--filter", "best"], "plughost: --filter: best not in"),
        ("no FILE", ["open"], "plughost: FILE is required"),
        ("a hidden number option", ["open", "in.png", "--fail-read", "-1"], "plughost: --fail-read takes a whole number"),
        ("FILE to about", ["about", "--", "in.png"], "plughost: about takes no FILE"),
    ]
    for label, args, words in cases:
        code, out, err = runner.run(args)
        err = err.decode(errors="replace")
        faults = []
        if code != 2:
            faults.append("exit %d" % code)
        if words not in err or not all(line.startswith("plughost: ") for line in err.splitlines()) or \
                len(err.splitlines()) != 1:
            faults.append("stderr %r, not one line with %r" % (err, words))
        made = sorted(set(os.listdir(runner.root)) - {"in.png", "-dash.png"})
        if made:
            faults.append("made %r" % made)
        checks.check("usage: %s" % label, faults)

    # "--" ends the options: what follows is a file, even after a first FILE.
    faults = []
    code, out, err = runner.run(["info", good, "--", os.path.basename(dash)])
    if code != 0 or out.count(b" bytes\n") != 2 or b"-dash.png: " not in out:
        faults.append("info FILE -- -dash.png: exit %d, %r %r" % (code, out, err))
    code, out, err = runner.run(["save", "--", os.path.basename(dash), "-made.png"])
    if code != 0 or not os.path.exists(os.path.join(runner.root, "-made.png")):
        faults.append("save -- -dash.png -made.png: exit %d, %r" % (code, err))
    code, out, err = runner.run(["open", "in.png", "--", "--json"])
    if code != 2 or b"open takes one FILE" not in err:
        faults.append("open in.png -- --json (two files): exit %d, %r" % (code, err))
    # A batch hands each name on to its workers as a name.
    for command, made in (["open"], "-dash.pam"), (["save"], "-dash.png"):
        out = os.path.join(runner.root, "-out")
        shutil.rmtree(out, ignore_errors=True)
        os.mkdir(out)
        code, _, err = runner.run(command + ["-d", out, "--", os.path.basename(dash), "in.png"])
        if code != 0 or sorted(os.listdir(out)) != sorted([made, "in" + made[-4:]]):
            faults.append("%s -d -out -- -dash.png in.png: exit %d, %r, %r" % (command[0], code, err,
                                                                               os.listdir(out)))
        shutil.rmtree(out, ignore_errors=True)
    checks.check("-- ends the options", faults)


# ---------------------------------------------------------------------------------------------------
# many

def many_chunks(count, bad=(), types=()):
    """A small picture, then `count` tEXt chunks after its image data, those at the indices in `bad`
    with a checksum that does not match, then one chunk of each type in `types`, then IEND."""
    text = chunk(b"tEXt", b"k\x00v")
    damaged = text[:-1] + bytes([text[-1] ^ 1])
    bad = set(bad)
    body = b"".join(damaged if i in bad else text for i in range(count)) if bad else text * count
    return png(4, 3, end=False) + body + b"".join(chunk(t, b"x") for t in types) + chunk(b"IEND", b"")


def peak_kib(runner, args):
    """The exit status and peak resident set (KiB) of plughost with `args`, its output discarded."""
    child = subprocess.Popen([runner.plughost] + args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             cwd=runner.root)
    _, status, usage = os.wait4(child.pid, 0)
    return os.waitstatus_to_exitcode(status), usage.ru_maxrss


def check_many(runner, checks):
    # Forty types of private chunk, more than the look lists by name, and twenty damaged checksums,
    # more than open lists one by one: the rest are counted.
    types = [b"pr" + bytes([97 + i // 26, 97 + i % 26]) for i in range(40)]
    count = 5000
    path = runner.write("many.png", many_chunks(count, bad=range(100, 120), types=types))
    faults = []
    code, out, err = runner.run(["open", path])
    lines = err.decode(errors="replace").splitlines()
    listed = [line for line in lines if "warning: the checksum of the tEXt chunk at byte" in line]
    rest = [line for line in lines if "warning: the checksums of 12 more chunks do not match their contents (12 tEXt)"
            in line]
    if code != 0 or len(listed) != 8 or len(rest) != 1 or len(lines) != 9:
        faults.append("open: exit %d, %d lines, %d listed, %r" % (code, len(lines), len(listed), lines[-2:]))
    checks.check("open lists 8 damaged checksums and counts the rest by type", faults)

    faults = []
    code, out, err = runner.run(["info", path])
    text = out.decode(errors="replace")
    chunk_lines = sum(1 for t in text.splitlines() if t.startswith("    tEXt at "))
    keyword_lines = sum(1 for t in text.splitlines() if t == "  text: k")
    if code != 0 or chunk_lines != count or keyword_lines != count:
        faults.append("info: exit %d, %d tEXt lines, %d keywords" % (code, chunk_lines, keyword_lines))
    # IHDR, IDAT, tEXt and 29 of the private types are listed; 11 of them and IEND are counted.
    if "; drops: tEXt, praa, prab, " not in text or ", prbc, and 12 chunks of other types\n" not in text:
        faults.append("info's drops: %r" % [line for line in text.splitlines() if "drops" in line])
    code, out, err = runner.run(["info", path, "--json"])
    try:
        line = json.loads(out)
        if len(line["chunks"]) != count + 43 or len(line["textKeywords"]) != count or \
                line["chunksOfUnlistedTypes"] != 12 or len(line["notKept"]) != 30 or line["problem"] is not None:
            faults.append("info --json: %d chunks, %d keywords, %r" % (
                len(line["chunks"]), len(line["textKeywords"]), {k: line.get(k) for k in ("chunksOfUnlistedTypes", "notKept")}))
        if [c["crcMatches"] for c in line["chunks"][102:122]] != [False] * 20:
            faults.append("info --json: the damaged chunks' checksums %r" % line["chunks"][100:124])
    except (ValueError, KeyError, TypeError) as e:
        faults.append("info --json: exit %d, %s" % (code, e))
    checks.check("info lists every chunk and keyword of a file of %d chunks, in text and JSON" % (count + 43), faults)

    # The memory of open and info does not grow with the chunks: 40000 and 400000 of them. Under
    # AddressSanitizer freed blocks wait in its quarantine, so the resident set grows there anyway.
    with open(runner.plughost, "rb") as f:
        sanitized = b"__asan_init" in f.read()
    if sanitized:
        checks.skip("open's and info's memory does not grow with the number of chunks",
                    "AddressSanitizer keeps freed memory in quarantine")
        return
    faults = []
    small = runner.write("small.png", many_chunks(40000))
    large = runner.write("large.png", many_chunks(400000))
    for args in (["open"], ["info"], ["info", "--json"]):
        (c1, p1), (c2, p2) = peak_kib(runner, args + [small]), peak_kib(runner, args + [large])
        if c1 != 0 or c2 != 0 or p2 - p1 > 1024:
            faults.append("%s: exit %d and %d, peak %d KiB at 40000 chunks, %d KiB at 400000" % (
                " ".join(args), c1, c2, p1, p2))
    checks.check("open's and info's memory does not grow with the number of chunks", faults)


# ---------------------------------------------------------------------------------------------------
# limits

def check_limits(runner, checks):
    """Under a limit on the address space (ulimit -v), an Adam7 open whose canvas the system will not
    give says that the system refused the memory, never that it is more than the host keeps."""
    import resource
    stream = zlib.compress(b"\x00" * interlaced_bytes(1500, 1500))
    path = runner.write("adam7.png", SIGNATURE + chunk(b"IHDR", ihdr(1500, 1500, 8, 0, interlace=1)) +
                        chunk(b"IDAT", stream) + chunk(b"IEND", b""))
    refused, wrong, words = [], [], None
    # From a limit the program does not start under to one where the open goes through.
    for limit_mib in range(8, 64):
        def limited(limit=limit_mib << 20):
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
        done = subprocess.run([runner.plughost, "open", path, "-o", "-"], stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, preexec_fn=limited, cwd=runner.root, timeout=60)
        err = done.stderr.decode(errors="replace")
        if "AddressSanitizer" in err or "ReserveShadowMemoryRange" in err:
            checks.skip("a refused canvas says the system refused it", "the sanitizers' shadow memory needs no limit")
            return
        if "more than the host keeps in memory" in err:
            wrong.append("%d MiB: %r" % (limit_mib, err))
        if done.returncode == 3 and "the system refused the 2250000 bytes of memory that the interlaced picture takes" \
                in err:
            refused.append(limit_mib)
            words = err
        if done.returncode == 0:
            break
    faults = wrong[:3]
    if not refused:
        faults.append("no limit gave the system's refusal (last stderr %r)" % err)
    checks.check("a canvas the system refuses under ulimit -v is said as the system's refusal", faults)


GROUPS = {"bytes": check_bytes, "agree": check_agree, "usage": check_usage, "many": check_many,
          "limits": check_limits}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--plughost", required=True)
    return run_groups(GROUPS, lambda args: WordsRunner(os.path.abspath(args.plughost)), parser)


if __name__ == "__main__":
    sys.exit(main())
