"""Open and save parity: the Windows plughost.exe under Wine, loading pngformat.dll through the
system's loader, against the Linux build on the same files with the same options. Every output is
compared byte for byte: the exit status, the JSON line, the messages (with the paths given put
back), the raw rows and the colour tables of an open; the saved file's chunks and inflated image
data, and the options written back, of a save, whose two files libpng must read alike.

Wine runs headless here: neither an open nor a save without --dialog needs a display.
"""

import concurrent.futures
import json
import os
import subprocess
import zlib

from harness.pngchunks import chunks
from wineprefix import windows_path

# How many Wine programs run at once in the one prefix.
WORKERS = max(2, min(8, os.cpu_count() or 2))
# Every n-th file of the generated sweep, and every file of the smaller groups.
SWEEP_STEP = 24


class Side:
    """One build: how to run its plughost and how it names a file."""

    def __init__(self, name, run, path):
        self.name, self.run, self.path = name, run, path


def linux_side(plughost):
    def run(args):
        return subprocess.run([plughost] + args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=120)
    return Side("linux", run, os.path.abspath)


def windows_side(prefix, exe):
    return Side("windows", lambda args: prefix.run([exe] + args), windows_path)


def read_or_none(path):
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        return f.read()


def normalised(stderr, paths):
    """Messages with every path the command was given replaced by its role, and Windows line ends
    as on Linux (stderr stays in text mode)."""
    text = stderr.decode("utf-8", errors="replace").replace("\r\n", "\n")
    for role, path in paths:
        text = text.replace(path, "<%s>" % role)
    return text


def run_both(sides, build_args, outputs):
    """Runs the same command on both sides. build_args(side, out) gives the arguments with paths
    as that side names them; `out` is the side's own output folder. Answers per side the status,
    stdout, normalised stderr and the bytes of each named output."""
    results = {}
    for side in sides:
        out = outputs[side.name]
        args, paths = build_args(side, out)
        done = side.run(args)
        results[side.name] = {"status": done.returncode, "stdout": done.stdout,
                              "stderr": normalised(done.stderr, paths)}
    return results


def compare(results, files):
    """Faults where the two sides differ; `files` maps an output's role to its two paths."""
    a, b = results["linux"], results["windows"]
    faults = []
    for what in ("status", "stdout", "stderr"):
        if a[what] != b[what]:
            faults.append("%s: linux %r, windows %r" % (what, a[what], b[what]))
    for role, (la, wa) in files.items():
        da, db = read_or_none(la), read_or_none(wa)
        if (da is None) != (db is None):
            faults.append("%s: written by %s only" % (role, "linux" if da is not None else "windows"))
        elif da != db:
            at = next((i for i, (x, y) in enumerate(zip(da, db)) if x != y), min(len(da), len(db)))
            faults.append("%s: %d and %d bytes, first difference at %d" % (role, len(da), len(db), at))
    return faults


def corpus_sample(corpus):
    with open(os.path.join(corpus, "manifest.json")) as f:
        entries = json.load(f)["files"]
    groups = {}
    for entry in entries:
        groups.setdefault(entry["group"], []).append(entry)
    for group, members in groups.items():
        if group == "sweep":
            groups[group] = members[::SWEEP_STEP]
    return groups


def open_case(sides, corpus, out_root, name, extra):
    """Opens one corpus file on both sides; answers the faults."""
    source = os.path.join(corpus, name + ".png")
    tag = name + "".join(extra).replace("-", "_")
    outputs = {s.name: os.path.join(out_root, s.name) for s in sides}

    def build(side, out):
        raw, pal = side.path(os.path.join(out, tag + ".raw")), side.path(os.path.join(out, tag + ".pal"))
        src = side.path(source)
        return (["open", src, "--json", "--raw", raw, "--palette", pal] + extra,
                [("IN", src), ("RAW", raw), ("PAL", pal)])

    results = run_both(sides, build, outputs)
    files = {role: (os.path.join(outputs["linux"], tag + ext), os.path.join(outputs["windows"], tag + ext))
             for role, ext in (("raw", ".raw"), ("palette", ".pal"))}
    return ["%s %s: %s" % (name, " ".join(extra), f) for f in compare(results, files)]


# The host's faults an open can meet, each on a file where it bites.
OPEN_FAULTS = [["--fail-buffer", "1"], ["--fail-buffer", "3"], ["--fail-handle", "1"], ["--fail-pointer", "2"],
               ["--fail-read", "1"], ["--fail-read", "4"], ["--fail-seek", "1"]]

# Save options: the document's own, and choices that exercise both interlacings and every filter.
SAVE_OPTIONS = [[], ["--interlace", "none", "--filter", "none"], ["--interlace", "adam7", "--filter", "paeth"],
                ["--interlace", "none", "--filter", "adaptive"], ["--interlace", "adam7", "--filter", "sub"],
                ["--interlace", "none", "--filter", "up"], ["--interlace", "adam7", "--filter", "average"]]

# Hosts that keep to the protocol but not to plughost's habits (hidden options of plughost's).
HOST_QUIRKS = [["--stack-shift", "4", "--short-reads", "1"],
               ["--stack-shift", "8", "--short-reads", "7", "--short-writes", "3"],
               ["--stack-shift", "12", "--short-writes", "1"]]

SAVE_FAULTS = [["--fail-buffer", "2"], ["--fail-handle", "1"], ["--fail-pointer", "1"], ["--fail-seek", "2"],
               ["--fail-scripting", "2"], ["--cancel-after-rows", "3"]]


def write_netpbm(folder):
    """Small pictures of the host's own format, so that a save need not start from a PNG: colour,
    gray, and bitmaps (raw and plain PBM)."""
    pictures = []
    for name, magic, channels, width, height in (("colour", b"P6", 3, 13, 7), ("gray", b"P5", 1, 9, 11)):
        path = os.path.join(folder, name + (".ppm" if channels == 3 else ".pgm"))
        pixels = bytes((x * 37 + y * 11 + c * 90) % 256 for y in range(height) for x in range(width)
                       for c in range(channels))
        with open(path, "wb") as f:
            f.write(magic + b"\n%d %d\n255\n" % (width, height) + pixels)
        pictures.append(path)
    width, height = 19, 9
    bits = [[(x * 5 + y * 3) % 7 < 3 for x in range(width)] for y in range(height)]
    raw = bytearray()
    for row in bits:
        packed = bytearray((width + 7) // 8)
        for x, black in enumerate(row):
            if black:
                packed[x // 8] |= 0x80 >> (x % 8)
        raw += packed
    plain = b"".join(b" ".join(b"1" if black else b"0" for black in row) + b"\n" for row in bits)
    for name, data in (("bitmap.pbm", b"P4\n%d %d\n" % (width, height) + bytes(raw)),
                       ("bitmap_plain.pbm", b"P1\n%d %d\n" % (width, height) + plain)):
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(data)
        pictures.append(path)
    return pictures


def oracle_rows(oracle, png):
    """libpng's reading of a saved file (the rows and colour tables), or None when it refuses it."""
    raw, pal = png + ".oracle.raw", png + ".oracle.pal"
    done = subprocess.run([oracle, png, raw, pal], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=120)
    rows = (read_or_none(raw), read_or_none(pal)) if done.returncode == 0 else None
    for path in (raw, pal):
        if os.path.exists(path):
            os.remove(path)
    return rows


def saved_file_differences(linux, windows):
    """What differs between two saved files beyond the compressor's own choices: the chunk list,
    every chunk but IDAT byte for byte, and the inflated image data byte for byte."""
    a, b = chunks(linux), chunks(windows)
    if a is None or b is None:
        return ["not a whole PNG file: %s" % ("linux" if a is None else "windows")]
    faults = []
    kinds_a, kinds_b = [c.kind.decode("latin-1") for c in a], [c.kind.decode("latin-1") for c in b]
    if kinds_a != kinds_b:
        return ["chunks %s against %s" % (kinds_a, kinds_b)]
    for ca, cb in zip(a, b):
        if ca.kind != b"IDAT" and ca.data != cb.data:
            faults.append("%s differs: %s against %s" % (ca.kind.decode("latin-1"), ca.data[:16].hex(),
                                                         cb.data[:16].hex()))
    try:
        ia = zlib.decompress(b"".join(c.data for c in a if c.kind == b"IDAT"))
        ib = zlib.decompress(b"".join(c.data for c in b if c.kind == b"IDAT"))
    except zlib.error as e:
        return faults + ["image data does not inflate: %s" % e]
    if ia != ib:
        at = next((i for i, (x, y) in enumerate(zip(ia, ib)) if x != y), min(len(ia), len(ib)))
        faults.append("inflated image data differs from byte %d (%d and %d bytes)" % (at, len(ia), len(ib)))
    return faults


def save_case(sides, source, out_root, options, tag, must_save=False, oracle=None):
    outputs = {s.name: os.path.join(out_root, s.name) for s in sides}

    def build(side, out):
        src, dst = side.path(source), side.path(os.path.join(out, tag + ".png"))
        return ["save", src, dst, "--json"] + options, [("IN", src), ("OUT", dst)]

    results = run_both(sides, build, outputs)
    linux_out = os.path.join(outputs["linux"], tag + ".png")
    windows_out = os.path.join(outputs["windows"], tag + ".png")
    label = "%s %s" % (os.path.basename(source), " ".join(options))
    faults = ["%s: %s" % (label, f) for f in compare(results, {})]
    if must_save:
        faults += ["%s: %s exit %d" % (label, name, r["status"]) for name, r in sorted(results.items())
                   if r["status"] != 0]
    a, b = read_or_none(linux_out), read_or_none(windows_out)
    if (a is None) != (b is None):
        faults.append("%s: the file was left by %s only" % (label, "linux" if a is not None else "windows"))
    elif a is not None:
        faults += ["%s: %s" % (label, f) for f in saved_file_differences(a, b)]
        # libpng reads the Windows build's file to what it reads from the Linux build's.
        if oracle is not None:
            linux_rows, windows_rows = oracle_rows(oracle, linux_out), oracle_rows(oracle, windows_out)
            if windows_rows is None or windows_rows != linux_rows:
                faults.append("%s: libpng %s the Windows build's file" % (
                    label, "refuses" if windows_rows is None else "reads other pixels from"))
    return faults


def run_parity(tally, prefix, linux_plughost, windows_plughost, corpus, work):
    sides = [linux_side(linux_plughost), windows_side(prefix, windows_plughost)]
    for side in sides:
        os.makedirs(os.path.join(work, "open", side.name), exist_ok=True)
        os.makedirs(os.path.join(work, "save", side.name), exist_ok=True)
    groups = corpus_sample(corpus)

    with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
        for group in sorted(groups):
            names = [e["name"] for e in groups[group]]
            faults = [f for found in pool.map(lambda n: open_case(sides, corpus, os.path.join(work, "open"), n, []),
                                              names) for f in found]
            tally.check("open parity, %s group (%d files)" % (group, len(names)), faults)

        # Faults on a plain and an interlaced file that open fully on both sides.
        valid = [e["name"] for e in groups.get("large", []) if e.get("result") is None][:2]
        cases = [(n, f) for n in valid for f in OPEN_FAULTS]
        faults = [f for found in pool.map(lambda c: open_case(sides, corpus, os.path.join(work, "open"), c[0], c[1]),
                                          cases) for f in found]
        tally.check("open parity under host faults (%d runs)" % len(cases), faults)

        # Saves: a file of every mode and of both interlacings, and netpbm pictures.
        wanted = [("gray", 8, 0), ("gray", 1, 0), ("rgb", 8, 1), ("index", 4, 0), ("rgba", 8, 1), ("grayalpha", 8, 0),
                  ("index", 8, 1), ("rgb", 16, 0), ("gray", 1, 1)]
        sweep = [e for e in json.load(open(os.path.join(corpus, "manifest.json")))["files"] if e["group"] == "sweep"]
        sources = []
        for tag, depth, interlace in wanted:
            for e in sweep:
                if e["name"].startswith(tag + str(depth) + "_") and e["interlace"] == interlace and \
                        e["width"] >= 8 and e["height"] >= 8:
                    sources.append(os.path.join(corpus, e["name"] + ".png"))
                    break
        sources += write_netpbm(os.path.join(work, "save"))
        cases = [(s, o, "%s_%d" % (os.path.basename(s).replace(".", "_"), i))
                 for s in sources for i, o in enumerate(SAVE_OPTIONS)]
        # Every one of them, bitmaps included, saves on both sides, and libpng reads both files alike.
        oracle = os.path.join(os.path.dirname(linux_plughost), "png_oracle")
        oracle = oracle if os.access(oracle, os.X_OK) else None
        faults = [f for found in pool.map(lambda c: save_case(sides, c[0], os.path.join(work, "save"), c[1], c[2],
                                                              must_save=True, oracle=oracle), cases) for f in found]
        if oracle is None:
            faults.append("no png_oracle beside the Linux plughost to read the saved files with")
        tally.check("save parity (%d inputs, %d option sets)" % (len(sources), len(SAVE_OPTIONS)), faults)

        # A host that keeps only 4-byte stack alignment, and reads and writes short: the DLL entered on
        # a shifted stack, its FSReads and its own _lread and _lwrite answered a few bytes at a time.
        # The Linux build under the same quirks gives what it gives without them (check_host_quirks.py).
        names = [e["name"] for group in sorted(groups) for e in groups[group]]
        cases = [(n, q) for n in names for q in HOST_QUIRKS]
        faults = [f for found in pool.map(lambda c: open_case(sides, corpus, os.path.join(work, "open"), c[0], c[1]),
                                          cases) for f in found]
        tally.check("open parity under a host with a shifted stack and short reads (%d runs)" % len(cases), faults)
        cases = [(s, o + q, "quirk_%s_%d_%d" % (os.path.basename(s).replace(".", "_"), i, j))
                 for s in sources for i, o in enumerate(SAVE_OPTIONS) for j, q in enumerate(HOST_QUIRKS)]
        faults = [f for found in pool.map(lambda c: save_case(sides, c[0], os.path.join(work, "save"), c[1], c[2],
                                                              must_save=True), cases) for f in found]
        tally.check("save parity under a host with a shifted stack and short reads and writes (%d runs)"
                    % len(cases), faults)

        cases = [(sources[2], f, "fault_%d" % i) for i, f in enumerate(SAVE_FAULTS)]
        faults = [f for found in pool.map(lambda c: save_case(sides, c[0], os.path.join(work, "save"), c[1], c[2]),
                                          cases) for f in found]
        tally.check("save parity under host faults (%d runs)" % len(cases), faults)

        # A save without display and with --dialog: the system cannot show the box, and the plug-in
        # treats that as a cancel; plughost says why, as the Linux build does without a terminal.
        dst = os.path.join(work, "save", "windows", "headless_dialog.png")
        done = prefix.run([windows_plughost, "save", windows_path(sources[2]), windows_path(dst), "--dialog", "--json"])
        faults = []
        line = json.loads(done.stdout.decode() or "null")
        if done.returncode != 1 or not line or line.get("result") != -128:
            faults.append("status %d, %r" % (done.returncode, done.stdout))
        if b"no display to show the options dialog on; the save is cancelled" not in done.stderr:
            faults.append("stderr does not say why: %r" % done.stderr)
        if os.path.exists(dst):
            faults.append("a cancelled save left %s" % dst)
        tally.check("a dialog that cannot be shown without a display cancels the save, and stderr says so", faults)
