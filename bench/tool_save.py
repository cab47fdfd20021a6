#!/usr/bin/env python3
"""A whole `plughost save IN.pam OUT.png` beside the plug-in's own in-process save and beside
netpbm's pamtopng: the time it takes, its peak memory at two heights of one width, and the size of
the default save of the real pictures.

Targets, each printed as a PASS or MISS row:
  time    plughost save of a 5120 x 2880 RGBA PAM <= 1.10 x the plug-in's in-process save of the
          same picture (bench_plugin_save: the picture read into memory first, untimed), medians of
          interleaved runs
  memory  peak resident memory of that save <= 16 MB at 5120 x 1440 and at 5120 x 2880 (flat: the
          rows are read from the file as the plug-in asks for them)
  size    the default save of every real picture, as pngtopam makes a PAM of it, <= 1.02 x what
          pamtopng makes of the same PAM (geometric mean)

Usage: tool_save.py --bin DIR --corpus DIR --work DIR [--quick]
"""

import math
import os
import statistics
import subprocess
import sys
import time

from toolargs import tool_arguments

WIDTH = 5120
HEIGHTS = (1440, 2880)
TIME_TARGET, MEMORY_TARGET_MB, SIZE_TARGET = 1.10, 16.0, 1.02


def pam_header(w, h, depth, tupltype, maxval=255):
    return b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL %d\nTUPLTYPE %s\nENDHDR\n" % (w, h, depth, maxval,
                                                                                  tupltype.encode())


def read_pam(path):
    """(width, height, depth, maxval, tupltype, raster) of a PAM as pngtopam -alphapam writes it."""
    with open(path, "rb") as f:
        data = f.read()
    end = data.index(b"ENDHDR\n") + len(b"ENDHDR\n")
    fields = {}
    for line in data[:end].decode().splitlines()[1:-1]:
        key, _, value = line.partition(" ")
        fields[key] = value.strip()
    return (int(fields["WIDTH"]), int(fields["HEIGHT"]), int(fields["DEPTH"]), int(fields["MAXVAL"]),
            fields.get("TUPLTYPE", ""), data[end:])


def make_wallpaper(path, height, source):
    """A WIDTH x height RGBA PAM: a real picture tiled, or a generated pattern when there is none."""
    if source is not None:
        w, h, depth, maxval, _, raster = source
        stride = w * depth
        rows = [raster[y * stride:(y + 1) * stride] for y in range(h)]
        if depth == 3:
            rows = [b"".join(r[x * 3:x * 3 + 3] + b"\xff" for x in range(w)) for r in rows]
        elif depth != 4:
            source = None
    if source is None:
        w, h = 640, 360
        rows = [bytes(((x * 3 + y) ^ (x >> 3) ^ (y * 7 >> 2)) & 255 for x in range(w * 4)) for y in range(h)]
    tile = w * 4
    with open(path, "wb") as f:
        f.write(pam_header(WIDTH, height, 4, "RGB_ALPHA"))
        for y in range(height):
            row = rows[y % h] * (WIDTH * 4 // tile + 1)
            f.write(row[:WIDTH * 4])


GNU_TIME = "/usr/bin/time"


def run_peak(cmd, stdout=subprocess.DEVNULL, stdin=None):
    """(exit status, seconds, peak resident memory in MB) of one command. The peak comes from GNU
    time, which starts the command from a small process of its own: a child forked from this Python
    would count the pages it shares with Python in its peak."""
    report = os.path.join(os.environ.get("TMPDIR", "/tmp"), "tool_save.%d.time" % os.getpid())
    measured = os.path.exists(GNU_TIME)
    full = [GNU_TIME, "-f", "%M", "-o", report] + cmd if measured else cmd
    start = time.perf_counter()
    done = subprocess.run(full, stdout=stdout, stderr=subprocess.PIPE, stdin=stdin)
    seconds = time.perf_counter() - start
    peak = float("nan")
    if measured and os.path.exists(report):
        with open(report) as f:
            lines = [l for l in f.read().split() if l.isdigit()]
        os.unlink(report)
        peak = int(lines[-1]) / 1024.0 if lines else peak
    if done.returncode != 0:
        print("  %s: exit %d: %s" % (os.path.basename(cmd[0]), done.returncode,
                                     done.stderr.decode(errors="replace").strip()[:300]))
    return done.returncode, seconds, peak


def verdict(ok):
    return "PASS" if ok else "MISS"


def bench_time(args, plughost, plugin, inproc, picture, runs):
    out_host = os.path.join(args.work, "save-host.png")
    out_own = os.path.join(args.work, "save-own.png")
    host, own = [], []
    for i in range(runs):
        # Every round starts with the other contender, so that a slow moment falls on both alike.
        for which in ((0, 1) if i % 2 == 0 else (1, 0)):
            if which == 0:
                start = time.perf_counter()
                done = subprocess.run([plughost, "--plugin", plugin, "save", picture, out_host, "--no-progress"],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                if done.returncode == 0:
                    host.append(time.perf_counter() - start)
            else:
                done = subprocess.run([inproc, plugin, picture, out_own], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                if done.returncode == 0:
                    own.append(float(done.stdout))
                else:
                    print("  bench_plugin_save: %s" % done.stderr.decode(errors="replace").strip())
    if not host or not own:
        print("time: a contender failed")
        print("MISS  time: whole plughost save <= %.2f x the in-process save (no figures)" % TIME_TARGET)
        return False
    same = open(out_host, "rb").read() == open(out_own, "rb").read()
    h, o = statistics.median(host), statistics.median(own)
    ratio = h / o
    print("time: %d x %d RGBA, adaptive filter, no interlacing; medians of %d interleaved runs" % (
        WIDTH, HEIGHTS[-1], runs))
    print("  %-40s %8.3f s" % ("plughost save IN.pam OUT.png (whole)", h))
    print("  %-40s %8.3f s" % ("the plug-in's save in process", o))
    print("  ratio %.3f; the two files are %s" % (ratio, "the same bytes" if same else "NOT the same bytes"))
    ok = ratio <= TIME_TARGET and same
    print("%s  time: whole plughost save %.3f x the in-process save (target <= %.2f)" % (verdict(ok), ratio, TIME_TARGET))
    return ok


def bench_memory(args, plughost, plugin, pictures):
    print("memory: peak resident memory of the whole command, by height at width %d (RGBA)" % WIDTH)
    peaks = []
    for height, picture in pictures:
        out = os.path.join(args.work, "memory-%d.png" % height)
        rc, _, host = run_peak([plughost, "--plugin", plugin, "save", picture, out, "--no-progress"])
        # The same picture through a pipe: read in order as the plug-in asks, never kept whole.
        feeder = subprocess.Popen(["cat", picture], stdout=subprocess.PIPE)
        rc3, _, piped = run_peak([plughost, "--plugin", plugin, "save", "-", out, "--no-progress"], stdin=feeder.stdout)
        feeder.stdout.close()
        feeder.wait()
        with open(os.path.join(args.work, "memory-rival.png"), "wb") as sink:
            rc2, _, rival = run_peak(["pamtopng", picture], stdout=sink)
        peaks.append(host if rc == 0 else float("inf"))
        print("  %d x %-5d  plughost %7.1f MB   from a pipe %7.1f MB   pamtopng %7.1f MB" % (
            WIDTH, height, host, piped if rc3 == 0 else -1, rival if rc2 == 0 else -1))
    # No figure (no GNU time) is no pass.
    ok = all(p <= MEMORY_TARGET_MB for p in peaks)
    print("%s  memory: plughost save peaks %s MB (target <= %.0f MB at both heights)" % (
        verdict(ok), " / ".join("%.1f" % p for p in peaks), MEMORY_TARGET_MB))
    return ok


def real_pictures(corpus):
    folder = os.path.join(corpus, "real")
    listing = os.path.join(folder, "pictures.txt")
    if not os.path.exists(listing):
        return []
    names = [line.split()[1] for line in open(listing) if line.strip()]
    return [os.path.join(folder, n) for n in names if os.path.exists(os.path.join(folder, n))]


def bench_size(args, plughost, plugin, pngs):
    if not pngs:
        print("size: no real pictures in the corpus (make bench fetches them)")
        print("MISS  size: no real pictures to measure")
        return False
    print("size: the default save of each real picture's PAM (pngtopam -alphapam; 8-bit samples) beside pamtopng")
    print("  %-70s %10s %10s %6s" % ("picture", "plughost", "pamtopng", "ratio"))
    ratios = []
    for png in pngs:
        name = os.path.splitext(os.path.basename(png))[0]
        pam = os.path.join(args.work, name + ".pam")
        with open(pam, "wb") as f:
            made = subprocess.run(["pngtopam", "-alphapam", png], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            if made.returncode != 0:
                print("  %s: pngtopam failed" % name)
                continue
            data = made.stdout
            if read_pam_maxval(data) != 255:
                # Both writers are given the same 8-bit samples.
                data = subprocess.run(["pamdepth", "255"], input=data, stdout=subprocess.PIPE,
                                      stderr=subprocess.DEVNULL).stdout
            f.write(data)
        ours = os.path.join(args.work, name + ".host.png")
        theirs = os.path.join(args.work, name + ".pamtopng.png")
        rc, _, _ = run_peak([plughost, "--plugin", plugin, "save", pam, ours, "--no-progress"])
        with open(theirs, "wb") as sink:
            rc2 = subprocess.run(["pamtopng", pam], stdout=sink, stderr=subprocess.DEVNULL).returncode
        if rc != 0 or rc2 != 0:
            print("  %s: a save failed" % name)
            continue
        a, b = os.path.getsize(ours), os.path.getsize(theirs)
        ratios.append(a / b)
        print("  %-70s %10d %10d %6.3f" % (name[:70], a, b, a / b))
        for path in (pam, ours, theirs):
            os.unlink(path)
    if not ratios:
        print("MISS  size: no picture could be measured")
        return False
    mean = math.exp(sum(math.log(r) for r in ratios) / len(ratios))
    ok = mean <= SIZE_TARGET
    print("%s  size: default save %.3f x pamtopng's size, geometric mean over %d real pictures (worst %.3f; "
          "target <= %.2f)" % (verdict(ok), mean, len(ratios), max(ratios), SIZE_TARGET))
    return ok


def read_pam_maxval(data):
    head = data[:data.index(b"ENDHDR")].decode(errors="replace")
    for line in head.splitlines():
        if line.startswith("MAXVAL"):
            return int(line.split()[1])
    return 255


def main():
    args = tool_arguments()
    os.makedirs(args.work, exist_ok=True)
    plughost = os.path.join(args.bin, "plughost")
    plugin = os.path.join(args.bin, "pngformat.so")
    inproc = os.path.join(args.bin, "bench_plugin_save")
    print("(other work on the machine makes the figures noisy; the times are medians)")

    pngs = real_pictures(args.corpus)
    # The wallpaper is the largest real RGBA or RGB picture, tiled to the size; or a pattern.
    source = None
    for png in sorted(pngs, key=os.path.getsize, reverse=True):
        data = subprocess.run(["pngtopam", "-alphapam", png], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
        tmp = os.path.join(args.work, "source.pam")
        with open(tmp, "wb") as f:
            f.write(data)
        try:
            picture = read_pam(tmp)
        except (ValueError, KeyError):
            continue
        finally:
            os.unlink(tmp)
        if picture[3] == 255 and picture[2] in (3, 4):
            source = picture
            print("wallpaper: %s tiled to %d wide" % (os.path.basename(png), WIDTH))
            break
    pictures = []
    for height in HEIGHTS:
        path = os.path.join(args.work, "wallpaper-%d.pam" % height)
        make_wallpaper(path, height, source)
        pictures.append((height, path))

    results = [
        bench_time(args, plughost, plugin, inproc, pictures[-1][1], 3 if args.quick else 7),
        bench_memory(args, plughost, plugin, pictures),
        bench_size(args, plughost, plugin, pngs[:4] if args.quick else pngs),
    ]
    for _, path in pictures:
        os.unlink(path)
    # A MISS is a figure, not a failure of the run; the hook's status says only that it ran.
    del results
    return 0


if __name__ == "__main__":
    sys.exit(main())
