#!/usr/bin/env python3
"""Compares two builds of plughost and the plug-in byte for byte over a corpus: a check that a change
meant to leave behaviour alone did so.

For every PNG of the corpus folder, `open --json --raw --palette -o` runs under both builds; for a
spread of those files and for netpbm pictures of every kind (written here), `save --json` runs with
each filter and interlace choice and with the defaults. The exit status, the JSON lines and every
byte written (raw rows, palette, PAM picture, saved PNG) must agree. Prints the counts and each
difference; exits 1 on any difference.

Usage: compare_builds.py --old BINDIR --new BINDIR --corpus DIR --work DIR [--save-every N]
(the corpus as tests/corpus/make_corpus.py writes it; BINDIR holds plughost and its plug-in)
"""

import argparse
import os
import random
import shutil
import subprocess
import sys

FILTERS = ["none", "sub", "up", "average", "paeth", "adaptive"]
SAVE_CHOICES = [[]] + [["--filter", f, "--interlace", i] for f in FILTERS for i in ("none", "adam7")]


def netpbm_pictures(folder):
    """Small netpbm pictures of each kind the host reads: bitmap, gray, colour, 16-bit, alpha, plain."""
    rng = random.Random(19)
    w, h = 13, 7
    made = []

    def put(name, data):
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(data)
        made.append(path)

    def samples(count, maxval):
        return [rng.randrange(maxval + 1) for _ in range(count)]

    def binary(values, maxval):
        if maxval < 256:
            return bytes(values)
        return b"".join(v.to_bytes(2, "big") for v in values)

    bits = samples(w * h, 1)
    packed = bytearray()
    for y in range(h):
        row = bits[y * w:(y + 1) * w]
        for x in range(0, w, 8):
            byte = 0
            for i, b in enumerate(row[x:x + 8]):
                byte |= b << (7 - i)
            packed.append(byte)
    put("bitmap.pbm", b"P4\n%d %d\n" % (w, h) + bytes(packed))
    put("plain.pbm", b"P1\n%d %d\n" % (w, h) + " ".join(map(str, bits)).encode() + b"\n")
    for maxval in (255, 1000, 65535):
        put("gray%d.pgm" % maxval, b"P5\n%d %d\n%d\n" % (w, h, maxval) + binary(samples(w * h, maxval), maxval))
        put("rgb%d.ppm" % maxval, b"P6\n%d %d\n%d\n" % (w, h, maxval) + binary(samples(3 * w * h, maxval), maxval))
    put("plain.pgm", b"P2\n%d %d\n200\n" % (w, h) + " ".join(map(str, samples(w * h, 200))).encode() + b"\n")
    put("plain.ppm", b"P3\n%d %d\n255\n" % (w, h) + " ".join(map(str, samples(3 * w * h, 255))).encode() + b"\n")
    for tupl, depth in (("GRAYSCALE", 1), ("GRAYSCALE_ALPHA", 2), ("RGB", 3), ("RGB_ALPHA", 4), ("BLACKANDWHITE", 1)):
        for maxval in ((1,) if tupl == "BLACKANDWHITE" else (255, 65535)):
            head = b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL %d\nTUPLTYPE %s\nENDHDR\n" % (
                w, h, depth, maxval, tupl.encode())
            put("%s%d.pam" % (tupl.lower(), maxval), head + binary(samples(depth * w * h, maxval), maxval))
    return made


def run(bindir, args, outputs):
    """Runs plughost; answers the exit status, stdout and the bytes of each output (None if absent)."""
    for path in outputs:
        if os.path.exists(path):
            os.remove(path)
    done = subprocess.run([os.path.join(bindir, "plughost")] + args, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, timeout=120)
    files = []
    for path in outputs:
        if os.path.exists(path):
            with open(path, "rb") as f:
                files.append(f.read())
        else:
            files.append(None)
    return done.returncode, done.stdout, files


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--old", required=True)
    ap.add_argument("--new", required=True)
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--save-every", type=int, default=12, help="save every Nth PNG of the corpus")
    opts = ap.parse_args()

    os.makedirs(opts.work, exist_ok=True)
    sides = {}
    for side in ("old", "new"):
        sides[side] = os.path.join(opts.work, side)
        os.makedirs(sides[side], exist_ok=True)
    pngs = sorted(os.path.join(opts.corpus, n) for n in os.listdir(opts.corpus) if n.endswith(".png"))
    netpbm_dir = os.path.join(opts.work, "netpbm")
    os.makedirs(netpbm_dir, exist_ok=True)
    netpbm = netpbm_pictures(netpbm_dir)

    counts = {"opens": 0, "saves": 0, "differ": 0, "opened": 0, "saved": 0}

    def compare(label, make_args, names):
        results = {}
        for side in ("old", "new"):
            outputs = [os.path.join(sides[side], n) for n in names]
            results[side] = run(getattr(opts, side), make_args(outputs), outputs)
        if results["old"] != results["new"]:
            counts["differ"] += 1
            old, new = results["old"], results["new"]
            what = "status" if old[0] != new[0] else "json" if old[1] != new[1] else "bytes"
            print("DIFFER %s (%s): %r" % (label, what, (old[0], new[0])))
        return results["old"][0] == 0

    for png in pngs:
        counts["opens"] += 1
        name = os.path.basename(png)
        if compare("open " + name,
                   lambda o: ["open", png, "--json", "--raw", o[0], "--palette", o[1], "-o", o[2]],
                   ["open.raw", "open.pal", "open.pam"]):
            counts["opened"] += 1

    inputs = pngs[::opts.save_every] + netpbm
    for picture in inputs:
        for choice in SAVE_CHOICES:
            counts["saves"] += 1
            label = "save %s %s" % (os.path.basename(picture), " ".join(choice) or "(defaults)")
            if compare(label, lambda o: ["save", picture, o[0], "--json"] + choice, ["saved.png"]):
                counts["saved"] += 1

    print("opens %d (%d succeeded), saves %d (%d succeeded) from %d PNG and %d netpbm inputs; differ %d"
          % (counts["opens"], counts["opened"], counts["saves"], counts["saved"], len(pngs[::opts.save_every]),
             len(netpbm), counts["differ"]))
    shutil.rmtree(opts.work, ignore_errors=True)
    return 1 if counts["differ"] else 0


if __name__ == "__main__":
    sys.exit(main())
