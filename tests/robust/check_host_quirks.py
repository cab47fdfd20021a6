#!/usr/bin/env python3
"""The plug-in under hosts that keep to the protocol but not to plughost's habits: ENTRYPOINT1 and the
dialog procedure entered on a stack 4, 8 or 12 bytes off the 16-byte boundary (as a 32-bit Windows
host may call), FSRead and the system's reads answering 1 or 7 bytes a call, and the system's writes
taking a few bytes a call. Every open and every save under such a host must be the one plughost's
own host gets: the same exit status, JSON line and messages, the same rows and colour tables, the
same saved bytes.

Groups (one CTest test each):
  opens    every file of the generated corpus, good and damaged, under each quirk
  saves    every mode, filter choice and interlacing, from netpbm and PNG pictures, under each quirk
  dialog   the options dialog run by the window-system stand-in on a shifted stack: the clicks
           arrive and the save is the one the same clicks give on an aligned stack

Usage: PYTHONPATH=testing check_host_quirks.py GROUP --plughost PATH [--corpus DIR] [--jobs N]
"""

import argparse
import concurrent.futures
import json
import os
import random
import subprocess
import sys
import threading
import zlib

from harness.files import pgm, ppm
from harness.pngwriter import chunk, filter_line, ihdr, SIGNATURE
from harness.runner import Runner
from harness.tally import Tally

# Each quirk set is the hidden options that make plughost that host. They are combined so that each
# file runs a few times, not once per quirk: any one of them that breaks the plug-in shows.
QUIRKS = [
    ("stack 4 bytes off, reads of 1 byte", ["--stack-shift", "4", "--short-reads", "1"]),
    ("stack 8 bytes off, reads of 7 bytes, writes of 3", ["--stack-shift", "8", "--short-reads", "7",
                                                           "--short-writes", "3"]),
    ("stack 12 bytes off, writes of 1 byte", ["--stack-shift", "12", "--short-writes", "1"]),
]
FILTERS = ("none", "sub", "up", "average", "paeth", "adaptive")
INTERLACES = ("none", "adam7")
DETAIL_LIMIT = 20


def outcome(runner, folder, args):
    """What one command gave: its status, output and messages, and the bytes of each file it wrote
    into `folder` (where it runs, so that every name it prints is the same from one run to the next)."""
    for name in os.listdir(folder):
        os.remove(os.path.join(folder, name))
    status, out, err = runner.capture([runner.plughost] + args, cwd=folder)
    files = {}
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as f:
            files[name] = f.read()
    return {"status": status, "stdout": out, "stderr": err, "files": files}


def differences(plain, quirky):
    faults = []
    for what in ("status", "stdout", "stderr"):
        if plain[what] != quirky[what]:
            faults.append("%s: %r against %r" % (what, plain[what][:200] if what != "status" else plain[what],
                                                 quirky[what][:200] if what != "status" else quirky[what]))
    if sorted(plain["files"]) != sorted(quirky["files"]):
        faults.append("files %s against %s" % (sorted(plain["files"]), sorted(quirky["files"])))
    for name, data in plain["files"].items():
        other = quirky["files"].get(name)
        if other is not None and other != data:
            at = next((i for i, (x, y) in enumerate(zip(data, other)) if x != y), min(len(data), len(other)))
            faults.append("%s: %d and %d bytes, first difference at %d" % (name, len(data), len(other), at))
    return faults


class Folders:
    """A scratch folder per worker thread, made once."""

    def __init__(self, runner):
        self.runner, self.made, self.lock = runner, {}, threading.Lock()

    def mine(self):
        key = threading.get_ident()
        with self.lock:
            if key not in self.made:
                self.made[key] = self.runner.folder("t%d" % len(self.made))
            return self.made[key]


def compare_case(runner, folders, args):
    """Faults of one command under each quirk set against the same command under plughost's host."""
    folder = folders.mine()
    plain = outcome(runner, folder, args)
    faults = []
    for label, quirk in QUIRKS:
        quirky = outcome(runner, folder, quirk + args)
        faults += ["%s [%s]: %s" % (" ".join(os.path.basename(a) for a in args), label, f)
                   for f in differences(plain, quirky)]
        if quirky["status"] < 0 or quirky["status"] > 128:
            faults.append("%s [%s]: ended by a signal (%d)" % (" ".join(args), label, quirky["status"]))
    return plain, faults


def run_cases(tally, label, runner, jobs, cases, must_succeed=False):
    folders = Folders(runner)
    faults, succeeded = [], 0
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for plain, found in pool.map(lambda args: compare_case(runner, folders, args), cases):
            faults += found
            succeeded += plain["status"] == 0
            if must_succeed and plain["status"] != 0:
                faults.append("exit %d without any quirk: %r" % (plain["status"], plain["stderr"][:200]))
    tally.check("%s (%d commands, %d succeeded, each under %d quirk sets)" % (label, len(cases), succeeded,
                                                                             len(QUIRKS)), faults[:DETAIL_LIMIT])


# ---------------------------------------------------------------------------------------------------

def check_opens(tally, runner, jobs, corpus):
    with open(os.path.join(corpus, "manifest.json")) as f:
        names = [e["name"] for e in json.load(f)["files"]]
    cases = [["open", os.path.join(corpus, n + ".png"), "--json", "--raw", "rows.raw", "--palette", "colours.pal"]
             for n in names]
    run_cases(tally, "opens of the whole corpus", runner, jobs, cases)


def samples(count, seed):
    rnd = random.Random(seed)
    return bytes(((i * 5) + rnd.randrange(9)) & 255 for i in range(count))


def png_picture(w, h, colour_type, depth, data, palette=None):
    """A PNG whose rows use every filter type in turn, so that a save from it starts from a PNG."""
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour_type]
    stride = (w * channels * depth + 7) // 8
    bpp = max(1, channels * depth // 8)
    prev, raw = bytes(stride), bytearray()
    for y in range(h):
        line = data[y * stride:(y + 1) * stride]
        raw += bytes([y % 5]) + filter_line(y % 5, line, prev, bpp)
        prev = line
    body = chunk(b"IHDR", ihdr(w, h, depth, colour_type))
    if palette is not None:
        body += chunk(b"PLTE", palette)
    return SIGNATURE + body + chunk(b"IDAT", zlib.compress(bytes(raw))) + chunk(b"IEND", b"")


def save_sources(runner):
    """Pictures of every mode the plug-in saves: RGB and gray netpbm, a bitmap, an indexed PNG, and
    an RGB PNG with alpha; wide enough for the vector filters and tall enough for every Adam7 pass."""
    w, h = 45, 19
    sources = [
        runner.write("colour.ppm", ppm(w, h, samples(w * h * 3, 1))),
        runner.write("gray.pgm", pgm(w, h, samples(w * h, 2))),
        runner.write("bitmap.pbm", b"P4\n%d %d\n" % (w, h) + samples(((w + 7) // 8) * h, 3)),
        runner.write("indexed.png", png_picture(w, h, 3, 8, bytes(b % 200 for b in samples(w * h, 4)),
                                                palette=samples(600, 5))),
        runner.write("rgba.png", png_picture(w, h, 6, 8, samples(w * h * 4, 6))),
    ]
    return sources


def check_saves(tally, runner, jobs):
    cases = [["save", source, "saved.png", "--json", "--interlace", interlace, "--filter", filt]
             for source in save_sources(runner) for interlace in INTERLACES for filt in FILTERS]
    # The document's own options, as a save from a PNG starts with.
    cases += [["save", source, "saved.png", "--json"] for source in save_sources(runner)]
    run_cases(tally, "saves of every mode, filter and interlacing", runner, jobs, cases, must_succeed=True)


def check_dialog(tally, runner, jobs):
    source = save_sources(runner)[0]
    cases = [["save", source, "saved.png", "--json", "--dialog", "--dialog-script", script]
             for script in ("ok", "click 8002; click 8014; ok", "click 8010; press OK", "click 8011; cancel")]
    run_cases(tally, "the options dialog's clicks", runner, jobs, cases)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("group", choices=("opens", "saves", "dialog"))
    parser.add_argument("--plughost", required=True)
    parser.add_argument("--corpus")
    parser.add_argument("--jobs", type=int, default=len(os.sched_getaffinity(0)))
    args = parser.parse_args()
    tally = Tally("host quirks, " + args.group)
    with Runner(os.path.abspath(args.plughost), prefix="quirks-") as runner:
        runner.stdin = subprocess.DEVNULL  # no command here reads standard input
        if args.group == "opens":
            if not args.corpus:
                parser.error("opens needs --corpus")
            check_opens(tally, runner, args.jobs, os.path.abspath(args.corpus))
        elif args.group == "saves":
            check_saves(tally, runner, args.jobs)
        else:
            check_dialog(tally, runner, args.jobs)
    return tally.end()


if __name__ == "__main__":
    sys.exit(main())
