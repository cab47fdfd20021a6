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

Usage: check_words.py GROUP --plughost PATH
"""

import argparse
import concurrent.futures
import json
import os
import shutil
import sys
import zlib
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "testing"))
from harness.pngchunks import walk  # noqa: E402
from harness.pngwriter import SIGNATURE, chunk, ihdr, row_bytes, row_groups  # noqa: E402
from harness.runner import Runner  # noqa: E402
from harness.tally import Tally  # noqa: E402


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


# ---------------------------------------------------------------------------------------------------
# usage

def check_usage(runner, checks):
    good = runner.write("in.png", png(4, 3))
    dash = runner.write("-dash.png", png(4, 3))
    # (label, arguments, words on stderr)
    cases = [
        ("-j 0", ["open", "in.png", "-d", "out", "-j", "0"], "plughost: --jobs: takes a whole number of 1 or more, not '0'"),
        ("-j that is no number", ["save", "in.png", "-d", "out", "-j", "many"], "takes a whole number of 1 or more"),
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


GROUPS = {"bytes": check_bytes, "agree": check_agree, "usage": check_usage}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("group", choices=sorted(GROUPS))
    parser.add_argument("--plughost", required=True)
    args = parser.parse_args()
    checks = Tally(args.group)
    with WordsRunner(os.path.abspath(args.plughost)) as runner:
        GROUPS[args.group](runner, checks)
    print(checks.closing_line())
    return checks.status()


if __name__ == "__main__":
    sys.exit(main())
