#!/usr/bin/env python3
"""plughost as a command-line tool a person installs and scripts with, run against the real plug-in.

Groups (one CTest test each):
  formats  -o NAME.ppm, .pgm, .pbm and --format write the netpbm format asked for; what a format
           cannot hold is decided as netpbm's own converters decide it (compared byte for byte with
           pamtopnm, ppmtoppm, ppmtopgm and pamthreshold) and said in one warning; Pillow reads
           every PPM, PGM and PBM written
  depth    a 16-bit PNG or a netpbm picture of maxval above 255 gives one warning that its samples
           are cut to 8 bits, on open and on save, and info's "keeps" line says so; 8-bit ones do not
  names    control bytes in file names escaped in every message; JSON keeps names that are not
           UTF-8 apart, reversibly; a missing -d folder is one error before any work
  info     a run of IDAT chunks on one line (with the first bad checksum named), every chunk with -v;
           -q silences the summary lines on a terminal, and keeps warnings and errors
  setup    scripts/setup.sh keeps apt-get's lines in its log and shows one line, or the log's end
           when it fails
  install  the install rules into a DESTDIR: the files and their run paths, a moved tree that still
           opens a PNG, nothing naming the build folder, --version, the manual page's lint, the bash
           completion called as bash calls it, and the uninstall that removes exactly what was put

Usage: PYTHONPATH=testing check_tool.py GROUP --plughost PATH [--build DIR --source DIR]
"""

import argparse
import json
import os
import pty
import shutil
import subprocess
import sys
import zlib

from harness.pngwriter import SIGNATURE, chunk, ihdr
from harness.runner import Runner
from harness.tally import run_groups

W, H = 7, 3


def png(colour_type, depth=8, w=W, h=H, idat_pieces=1, palette=None, trns=None):
    """A small PNG whose samples differ from pixel to pixel, its data in `idat_pieces` IDAT chunks."""
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour_type]
    row_len = (w * channels * depth + 7) // 8
    if colour_type == 3:
        raw = b"".join(b"\0" + bytes((x * 5 + y * 3) % 12 for x in range(row_len)) for y in range(h))
    else:
        raw = b"".join(b"\0" + bytes((x * 37 + y * 91 + (x * y * 13)) % 256 for x in range(row_len)) for y in range(h))
    data = zlib.compress(raw)
    step = max(1, (len(data) + idat_pieces - 1) // idat_pieces)
    idats = b"".join(chunk(b"IDAT", data[i:i + step]) for i in range(0, len(data), step))
    extra = b""
    if colour_type == 3:
        extra += chunk(b"PLTE", palette or bytes((i * 20 + k * 70) % 256 for i in range(12) for k in range(3)))
    if trns is not None:
        extra += chunk(b"tRNS", trns)
    return SIGNATURE + chunk(b"IHDR", ihdr(w, h, depth, colour_type)) + extra + idats + chunk(b"IEND", b"")


def netpbm(args, data):
    done = subprocess.run(args, input=data, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    if done.returncode != 0:
        raise RuntimeError("%s: %s" % (" ".join(args), done.stderr.decode(errors="replace")))
    return done.stdout


def chain(data, *commands):
    for command in commands:
        data = netpbm(command, data)
    return data


def pam_tuple_type(pam):
    for line in pam.split(b"ENDHDR\n")[0].split(b"\n"):
        if line.startswith(b"TUPLTYPE "):
            return line[9:].decode()
    return ""


def raw_control_bytes(data):
    """The bytes a terminal would act on: controls other than newline, and DEL."""
    return [b for b in data if (b < 0x20 and b != 0x0A) or b == 0x7F]


class ToolRunner(Runner):
    timeout = 120

    def __init__(self, args):
        super().__init__(os.path.abspath(args.plughost), prefix="plughost-tool-")
        # The trees the install and setup checks work on.
        self.build = args.build and os.path.abspath(args.build)
        self.source = args.source and os.path.abspath(args.source)

    def run(self, args, input=None, cwd=None, timeout=None):
        return super().run(args, input=input, cwd=cwd or self.root, timeout=timeout)


# (label, colour type, bit depth, PLTE/tRNS extras)
PICTURES = [
    ("bitmap", 0, 1, {}),
    ("grey", 0, 8, {}),
    ("grey with alpha", 4, 8, {}),
    ("RGB", 2, 8, {}),
    ("RGB with alpha", 6, 8, {}),
    ("indexed", 3, 8, {}),
    ("16-bit RGB with alpha", 6, 16, {}),
]


def expected_picture(pam, fmt):
    """The PPM, PGM or PBM that netpbm's converters make of plughost's PAM: alpha left out by
    pamtopnm, grey and black and white made as PPM from ppmtoppm, colour made grey by ppmtopgm, grey
    made black and white by pamthreshold -simple."""
    kind = pam_tuple_type(pam)
    pnm = netpbm(["pamtopnm"], pam)  # P4, P5 or P6 as the tuple type allows, alpha left out
    if fmt == "ppm":
        return netpbm(["ppmtoppm"], pnm)
    if fmt == "pgm":
        if kind.startswith("RGB"):
            return netpbm(["ppmtopgm"], pnm)
        if kind == "BLACKANDWHITE":
            return chain(pnm, ["ppmtoppm"], ["ppmtopgm"])
        return pnm
    if kind == "BLACKANDWHITE":
        return pnm
    grey = netpbm(["ppmtopgm"], pnm) if kind.startswith("RGB") else pnm
    return chain(grey, ["pamthreshold", "-simple"], ["pamtopnm"])


def lossy(label, fmt):
    alpha = "alpha" in label
    colour = label.startswith("RGB") or label.startswith("16-bit") or label == "indexed"
    return alpha or (fmt == "pgm" and colour) or (fmt == "pbm" and label != "bitmap")


def check_formats(runner, checks):
    try:
        from PIL import Image
    except ImportError:
        Image = None
    magic = {"ppm": b"P6\n", "pgm": b"P5\n", "pbm": b"P4\n", "pam": b"P7\n"}
    for label, colour_type, depth, _ in PICTURES:
        source = runner.write("in.png", png(colour_type, depth))
        code, _, err = runner.run(["open", source, "-o", "ref.pam"])
        pam = runner.read_and_drop(runner.path("ref.pam"))
        if code != 0 or pam is None:
            checks.check("formats: %s: the PAM" % label, ["exit %d, %r" % (code, err)])
            continue
        for fmt in ("ppm", "pgm", "pbm", "pam"):
            faults = []
            name = "out." + fmt
            code, _, err = runner.run(["open", source, "-o", name])
            got = runner.read_and_drop(runner.path(name))
            if code != 0 or got is None:
                checks.check("formats: %s -> %s" % (label, fmt), ["exit %d, %r" % (code, err)])
                continue
            if not got.startswith(magic[fmt]):
                faults.append("starts %r, not %r" % (got[:3], magic[fmt]))
            want = pam if fmt == "pam" else expected_picture(pam, fmt)
            if got != want:
                faults.append("differs from netpbm's converters: %r... against %r..." % (got[:40], want[:40]))
            warnings = [line for line in err.decode(errors="replace").splitlines()
                        if "warning: %s holds" % fmt.upper() in line]
            if len(warnings) != (1 if fmt != "pam" and lossy(label, fmt) else 0):
                faults.append("warning lines %r" % warnings)
            if fmt != "pam" and Image is not None:
                path = runner.write("pillow." + fmt, got)
                try:
                    with Image.open(path) as picture:
                        picture.load()
                        if picture.size != (W, H):
                            faults.append("Pillow: size %r" % (picture.size,))
                        # Pillow's pixels against the file's own: RGB triples, grey bytes, PBM bits.
                        pixels = list(picture.getdata())
                        body = got[len(got) - {"ppm": 3 * W * H, "pgm": W * H, "pbm": (W + 7) // 8 * H}[fmt]:]
                        if fmt == "ppm":
                            theirs = [tuple(body[3 * i:3 * i + 3]) for i in range(W * H)]
                        elif fmt == "pgm":
                            theirs = list(body)
                        else:
                            stride = (W + 7) // 8
                            theirs = [0 if (body[y * stride + x // 8] >> (7 - x % 8)) & 1 else 255
                                      for y in range(H) for x in range(W)]
                        if pixels != theirs:
                            faults.append("Pillow reads other pixels: %r against %r" % (pixels[:4], theirs[:4]))
                except Exception as e:  # noqa: BLE001 - any failure of Pillow's is the finding
                    faults.append("Pillow cannot read it: %s" % e)
                runner.clean(path)
            checks.check("formats: %s -> %s" % (label, fmt), faults)
    if Image is None:
        checks.skip("formats: Pillow", "python3-pil is not importable by %s" % sys.executable)

    # --format for standard output and for other names; a clash with the name; upper-case names.
    source = runner.write("in.png", png(6))
    faults = []
    code, _, err = runner.run(["open", source, "-o", "file.ppm"])
    as_file = runner.read_and_drop(runner.path("file.ppm"))
    code, out, err = runner.run(["open", source, "-o", "-", "--format", "ppm"])
    if code != 0 or out != as_file:
        faults.append("-o - --format ppm: exit %d, not the bytes of -o file.ppm" % code)
    code, _, err = runner.run(["open", source, "-o", "picture.out", "--format", "pgm"])
    if code != 0 or not (runner.read_and_drop(runner.path("picture.out")) or b"").startswith(b"P5\n"):
        faults.append("-o picture.out --format pgm: exit %d, %r" % (code, err))
    code, _, err = runner.run(["open", source, "-o", "UPPER.PBM"])
    if code != 0 or not (runner.read_and_drop(runner.path("UPPER.PBM")) or b"").startswith(b"P4\n"):
        faults.append("-o UPPER.PBM: exit %d, %r" % (code, err))
    # A clash between the name and --format is refused before anything is written; a file
    # already there is left as it was.
    kept = runner.write("kept.ppm", b"the file that was there")
    code, _, err = runner.run(["open", source, "-o", "kept.ppm", "--format", "pgm"])
    if code != 2 or b"--format pgm" not in err or open(kept, "rb").read() != b"the file that was there":
        faults.append("-o kept.ppm --format pgm: exit %d, %r" % (code, err))
    code, _, err = runner.run(["open", source, "--format", "ppm"])
    if code != 2 or b"--format sets the picture format" not in err:
        faults.append("--format without -o: exit %d, %r" % (code, err))
    # A batch names its pictures by the format.
    folder = runner.folder("batch")
    code, _, err = runner.run(["open", source, "-d", folder, "--format", "pbm"])
    made = os.listdir(folder)
    if code != 0 or made != ["in.pbm"] or not open(os.path.join(folder, "in.pbm"), "rb").read().startswith(b"P4\n"):
        faults.append("-d --format pbm: exit %d, %r, %r" % (code, made, err))
    checks.check("formats: --format, names and clashes", faults)


def check_depth(runner, checks):
    cut = "samples are cut to 8 bits"
    # (label, input file name, bytes, whether the samples are cut)
    inputs = [
        ("16-bit PNG", "in.png", png(6, 16), True),
        ("16-bit grey PNG", "in.png", png(0, 16), True),
        ("8-bit PNG", "in.png", png(6, 8), False),
        ("netpbm maxval 65535", "in.pgm", b"P5\n2 2\n65535\n" + bytes(range(8)), True),
        ("netpbm maxval 1000", "in.pgm", b"P2\n2 1\n1000\n0 1000\n", True),
        ("netpbm maxval 255", "in.ppm", b"P6\n1 1\n255\n\1\2\3", False),
    ]
    for label, name, data, is_cut in inputs:
        faults = []
        source = runner.write(name, data)
        commands = [["save", source, "out.png"], ["save", source, "out.png", "--json"]]
        if name.endswith(".png"):
            commands.append(["open", source, "-o", "out.pam"])
        for args in commands:
            code, _, err = runner.run(args)
            lines = [line for line in err.decode(errors="replace").splitlines() if cut in line]
            if code != 0 or len(lines) != (1 if is_cut else 0):
                faults.append("%s: exit %d, lines %r" % (" ".join(args[:1] + args[2:]), code, lines))
            runner.clean(runner.path("out.png"), runner.path("out.pam"))
        if name.endswith(".png"):
            code, out, _ = runner.run(["info", source])
            keeps = [line for line in out.decode().splitlines() if "keeps:" in line]
            said = bool(keeps) and "16-bit samples cut to 8 bits" in keeps[0]
            if code != 0 or said != is_cut:
                faults.append("info: exit %d, %r" % (code, keeps))
        checks.check("depth: %s" % label, faults)


def check_names(runner, checks):
    good = png(2)
    broken = good[:60]
    escape = "\x1b[31mred\x07"  # an escape sequence and a bell
    # Every message that names the file, from success, warning and failure paths alike.
    faults = []
    folder = runner.folder("names")
    for stem in (escape, "tab\there"):
        runner.write(os.path.join("names", stem + ".png"), good)
        runner.write(os.path.join("names", stem + "-broken.png"), broken)
        runner.write(os.path.join("names", stem + "-trns.png"), png(2, trns=b"\0\1\0\1\0\1"))
        runner.write(os.path.join("names", stem + ".ppm"), b"P6\n1 1\n255\n\1\2\3")
        runs = [
            ["info", stem + ".png"], ["info", stem + "-broken.png"], ["info", stem + "-missing.png"],
            ["open", stem + ".png", "-v", "-o", stem + ".pam"], ["open", stem + "-broken.png"],
            ["open", stem + "-trns.png", "-o", stem + "-out.ppm"], ["open", stem + "-missing.png"],
            ["save", stem + ".ppm", stem + "-out.png"], ["save", stem + "-broken.png", stem + "-out.png"],
            ["save", stem + "-trns.png", stem + "-out.png"], ["save", stem + ".ppm", stem + "-nodir/x.png"],
            ["open", stem + ".png", stem + "-broken.png", "-d", stem + "-nodir"],
            ["save", stem + ".png", stem + "-broken.png", "-d", "."],
            ["open", stem + ".png", "-o", stem + ".png"],
        ]
        for args in runs:
            code, out, err = runner.run(args, cwd=folder)
            if raw_control_bytes(err) or raw_control_bytes(out):
                faults.append("%r: raw control bytes in %r %r" % (args, out[:200], err[:300]))
            if not err and not out:
                faults.append("%r: said nothing" % args)
    checks.check("names: control bytes escaped in every message", faults)

    # JSON: names that are not UTF-8 stay apart and come back as they were.
    faults = []
    folder = runner.folder("json")
    raw_names = [b"caf\xe9.png", b"caf\xe8.png", "café.png".encode(), b"quote\"back\\slash.png"]
    for raw in raw_names:
        with open(os.path.join(folder.encode(), raw), "wb") as f:
            f.write(good)
    code, out, err = runner.capture([runner.plughost, "info", "--json"] + raw_names, cwd=folder)
    files = [json.loads(line)["file"] for line in out.decode().splitlines()]
    if code != 0 or [os.fsencode(f) for f in files] != raw_names:
        faults.append("info --json: exit %d, names %r" % (code, files))
    batch = runner.folder("json-out")
    code, out, err = runner.capture([runner.plughost, "open", "--json", "-d", batch] + raw_names[:2], cwd=folder)
    lines = [json.loads(line) for line in out.decode().splitlines()]
    if code != 0 or [os.fsencode(line["file"]) for line in lines] != raw_names[:2] or \
            [os.fsencode(os.path.basename(line["output"])) for line in lines] != [b"caf\xe9.pam", b"caf\xe8.pam"]:
        faults.append("open -d --json: exit %d, %r" % (code, lines))
    checks.check("names: JSON keeps names apart, reversibly", faults)

    # A missing -d folder, or one that is a file: one error, exit 2, before any work.
    faults = []
    source = runner.write("one.png", good)
    runner.write("two.png", good)
    plain_file = runner.write("a-file", b"not a folder")
    for command in ("open", "save"):
        for folder, words in (("no-such-folder", b"no such folder"), (plain_file, b"not a folder")):
            code, out, err = runner.run([command, source, runner.path("two.png"), "-d", folder])
            if code != 2 or len(err.splitlines()) != 1 or words not in err:
                faults.append("%s -d %s: exit %d, %r" % (command, folder, code, err))
    if os.path.exists(runner.path("no-such-folder")):
        faults.append("-d made the folder")
    checks.check("names: a missing -d folder is one usage error", faults)


def run_on_terminal(runner, args):
    """plughost with its standard error on a terminal: (exit status, what the terminal showed)."""
    master, slave = pty.openpty()
    try:
        done = subprocess.run([runner.plughost] + args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=slave, cwd=runner.root, timeout=runner.timeout)
        os.close(slave)
        slave = None
        shown = b""
        while True:
            try:
                piece = os.read(master, 65536)
            except OSError:
                break
            if not piece:
                break
            shown += piece
        return done.returncode, shown.replace(b"\r\n", b"\n")
    finally:
        os.close(master)
        if slave is not None:
            os.close(slave)


def check_info(runner, checks):
    faults = []
    data = png(2, w=40, h=40, idat_pieces=30)
    source = runner.write("many.png", data)
    code, out, _ = runner.run(["info", source])
    idat_lines = [line for line in out.decode().splitlines() if line.startswith("    IDAT")]
    total = sum(len(piece) for piece in [data])  # the file, for the chunk walk below
    walked, at, count, data_bytes = [], 8, 0, 0
    while at < total:
        length = int.from_bytes(data[at:at + 4], "big")
        kind = data[at + 4:at + 8]
        if kind == b"IDAT":
            count += 1
            data_bytes += length
        walked.append(at)
        at += 12 + length
    if code != 0 or len(idat_lines) != 1 or ("%d chunks" % count) not in idat_lines[0] or \
            (" %d bytes" % data_bytes) not in idat_lines[0] or "every checksum matches" not in idat_lines[0]:
        faults.append("info: exit %d, IDAT lines %r (%d chunks, %d bytes)" % (code, idat_lines, count, data_bytes))
    code, out, _ = runner.run(["info", "-v", source])
    if code != 0 or sum(1 for line in out.decode().splitlines() if line.strip().startswith("IDAT")) != count:
        faults.append("info -v: exit %d, not %d IDAT lines" % (code, count))
    code, out, _ = runner.run(["info", "--json", source])
    if code != 0 or sum(1 for c in json.loads(out)["chunks"] if c["type"] == "IDAT") != count:
        faults.append("info --json: exit %d, not every chunk" % code)
    # The first checksum that fails is named, by its place in the run and its offset.
    damaged = bytearray(data)
    idat_offsets = [a for a in walked if data[a + 4:a + 8] == b"IDAT"]
    for k in (6, 11):
        a = idat_offsets[k]
        length = int.from_bytes(data[a:a + 4], "big")
        damaged[a + 8 + length] ^= 0xFF
    bad = runner.write("bad.png", bytes(damaged))
    code, out, _ = runner.run(["info", bad])
    idat_lines = [line for line in out.decode().splitlines() if line.startswith("    IDAT")]
    if len(idat_lines) != 1 or ("chunk 7 (at %d) DOES NOT MATCH" % idat_offsets[6]) not in idat_lines[0]:
        faults.append("info of a bad checksum: %r" % idat_lines)
    checks.check("info: a run of IDAT chunks on one line, every chunk with -v", faults)

    # -q on a terminal: no summary lines; warnings and errors stay.
    faults = []
    sixteen = runner.write("sixteen.png", png(6, 16))
    runner.folder("qout")
    cases = [
        (["open", sixteen, "-o", "q.pam"], b"16-bit in the file"),
        (["save", sixteen, "q.png"], b"plughost: saved q.png"),
        (["save", sixteen, "-d", "qout"], b"1 converted, 0 failed"),
    ]
    for args, summary in cases:
        code, shown = run_on_terminal(runner, args)
        if code != 0 or summary not in shown or (args[0] == "open" and b"100%" not in shown):
            faults.append("%r on a terminal: exit %d, no summary %r in %r" % (args, code, summary, shown))
        code, shown = run_on_terminal(runner, args + ["-q"])
        # No summary and no progress bar; the warning stays.
        if code != 0 or summary in shown or b"%" in shown or b"cut to 8 bits" not in shown:
            faults.append("%r -q on a terminal: exit %d, %r" % (args, code, shown))
    code, shown = run_on_terminal(runner, ["open", runner.write("cut.png", png(2)[:50]), "-q"])
    if code == 0 or b"plughost: " not in shown:
        faults.append("open -q of a broken file: exit %d, %r" % (code, shown))
    code, _, err = runner.run(["open", sixteen, "-q", "-v"])
    if code != 2:
        faults.append("-q -v: exit %d, %r" % (code, err))
    checks.check("info: -q silences the summary lines only", faults)


def check_install(runner, checks, build, source):
    faults = []
    stage = runner.folder("stage")
    prefix = "/opt/plughost-test"
    env = dict(os.environ, DESTDIR=stage)
    done = subprocess.run(["cmake", "--install", build, "--prefix", prefix, "--strip"], env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
    manifest = os.path.join(build, "install_manifest.txt")
    listed = open(manifest).read().split() if os.path.exists(manifest) else []
    if done.returncode != 0:
        checks.check("install: the install rules", ["exit %d: %s" % (done.returncode, done.stdout[-2000:])])
        return
    root = stage + prefix
    wanted = ["bin/plughost", "lib/plughost/pngformat.so", "lib/plughost/libPLUGIN.so", "lib/plughost/libwinstub.so",
              "share/man/man1/plughost.1", "share/bash-completion/completions/plughost"]
    made = sorted(os.path.relpath(os.path.join(d, f), root) for d, _, fs in os.walk(root) for f in fs)
    if made != sorted(wanted):
        faults.append("installed %r, not %r" % (made, sorted(wanted)))
    # CMake's list names the files without DESTDIR; make install keeps them with it.
    listed = [stage + p for p in listed]
    if sorted(os.path.relpath(p, root) for p in listed) != sorted(wanted):
        faults.append("the manifest lists %r" % listed)
    for name in wanted:
        path = os.path.join(root, name)
        if not os.path.exists(path):
            continue
        # The build folder, not the sources: a sanitizer build keeps its source files' names for its
        # reports.
        if os.path.abspath(build).encode() in open(path, "rb").read():
            faults.append("%s names %s" % (name, os.path.abspath(build)))
        if name.startswith("bin/") or name.endswith(".so"):
            dynamic = subprocess.run(["readelf", "-d", path], stdout=subprocess.PIPE, timeout=60).stdout.decode()
            want = "$ORIGIN/../lib/plughost" if name.startswith("bin/") else "$ORIGIN"
            if "[%s]" % want not in dynamic:
                faults.append("%s: run path not %s: %s" % (name, want, [l for l in dynamic.splitlines() if "PATH" in l]))
    checks.check("install: the files, their run paths, nothing naming the build folder", faults)

    # The tree moved elsewhere still opens and saves a PNG with its own plug-in.
    faults = []
    moved = runner.path("moved")
    shutil.rmtree(moved, ignore_errors=True)
    shutil.move(root, moved)
    tool = os.path.join(moved, "bin", "plughost")
    picture = runner.write("move.png", png(2))
    code, out, err = runner.capture([tool, "open", picture, "--json", "-o", runner.path("move.ppm")], cwd=runner.root)
    line = json.loads(out.decode().splitlines()[-1]) if code == 0 and out else {}
    if code != 0 or line.get("result") != 0 or not open(runner.path("move.ppm"), "rb").read().startswith(b"P6\n"):
        faults.append("the moved plughost: exit %d, %r %r" % (code, out, err))
    code, out, err = runner.capture([tool, "save", picture, runner.path("move-again.png")], cwd=runner.root)
    if code != 0:
        faults.append("the moved plughost's save: exit %d, %r" % (code, err))
    code, out, err = runner.capture([tool, "--version"])
    rc = open(os.path.join(source, "resources", "pngformat.rc"), encoding="utf-8").read()
    plugin_version = rc.split('VALUE "FileVersion", "')[1].split('"')[0]
    if code != 0 or not out.startswith(b"plughost ") or ("plug-in " + plugin_version).encode() not in out:
        faults.append("--version: %r, not naming the plug-in's %s" % (out, plugin_version))
    checks.check("install: a moved tree works, --version names both versions", faults)

    # The manual page: lint-free, and covering every command, option and exit status.
    faults = []
    page = os.path.join(moved, "share", "man", "man1", "plughost.1")
    lint = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", page], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, env=dict(os.environ, MANWIDTH="80"), timeout=60)
    if lint.returncode != 0 or lint.stderr.strip():
        faults.append("man --warnings: exit %d, %r" % (lint.returncode, lint.stderr[:500]))
    text = lint.stdout.decode(errors="replace")
    help_all = subprocess.run([runner.plughost, "--help-all"], stdout=subprocess.PIPE, timeout=60).stdout.decode()
    options = sorted({word.strip(",") for line in help_all.splitlines() for word in line.split()
                      if word.startswith("--") and len(word) > 3 and word[2].isalpha()})
    for word in options + ["open", "save", "info", "about", "130", "TMPDIR", "PLUGHOST_CANVAS_MEMORY_BYTES",
                           "lib/plughost", "EXAMPLES"]:
        # man may hyphenate or break a long word; look for it with the breaks taken out.
        if word not in text.replace("‐\n", "").replace("-\n", "-").replace("\n", " ").replace("  ", " ") and \
                word.upper() not in text:
            faults.append("the page does not mention %s" % word)
    checks.check("install: the manual page", faults)

    # The completion, called as bash calls it.
    faults = []
    completion = os.path.join(moved, "share", "bash-completion", "completions", "plughost")
    files = runner.folder("complete")
    for name in ("a.png", "b.PNG", "c.ppm", "d.txt"):
        runner.write(os.path.join("complete", name), b"")
    os.mkdir(os.path.join(files, "sub"))
    # (words on the line, the word being completed, the answers wanted)
    cases = [
        (["plughost", ""], ["about", "info", "open", "save", "--help", "--help-all", "--plugin", "--version"]),
        (["plughost", "sa"], ["save"]),
        (["plughost", "save", "x.png", "--fil"], ["--filter"]),
        (["plughost", "save", "x.png", "--filter", ""], ["adaptive", "average", "none", "paeth", "sub", "up"]),
        (["plughost", "save", "x.png", "--interlace", "a"], ["adam7"]),
        (["plughost", "open", "x.png", "--format", "p"], ["pam", "pbm", "pgm", "ppm"]),
        (["plughost", "--plugin", "p.so", "info", "--"], ["--force", "--help", "--json", "--verbose"]),
        (["plughost", "open", ""], ["a.png", "b.PNG", "sub"]),
        (["plughost", "save", ""], ["a.png", "b.PNG", "c.ppm", "sub"]),
        (["plughost", "open", "a.png", "-d", ""], ["sub"]),
    ]
    for words, wanted in cases:
        script = 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); ' \
                 'COMP_LINE="$*"; _plughost; printf "%s\\n" "${COMPREPLY[@]}"'
        done = subprocess.run(["bash", "-c", script, "complete", completion] + words, cwd=files,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        got = sorted(line for line in done.stdout.decode().splitlines() if line)
        if done.returncode != 0 or got != sorted(wanted) or done.stderr:
            faults.append("%r: %r %r, not %r" % (words, got, done.stderr[:200], sorted(wanted)))
    checks.check("install: bash completion", faults)

    # Uninstall removes exactly what install put: the listed files and plughost's own folder; a
    # file of someone else's in a shared folder stays.
    faults = []
    shutil.move(moved, root)
    other = os.path.join(root, "bin", "someone-elses-tool")
    with open(other, "w") as f:
        f.write("stays")
    # As CMake writes its list: no newline after the last name.
    listing = runner.write("installed.txt", "\n".join(listed).encode())
    done = subprocess.run(["bash", os.path.join(source, "scripts", "uninstall.sh"), listing],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
    left = sorted(os.path.relpath(os.path.join(d, f), root) for d, _, fs in os.walk(root) for f in fs)
    if done.returncode != 0 or left != ["bin/someone-elses-tool"] or os.path.exists(os.path.join(root, "lib", "plughost")):
        faults.append("uninstall: exit %d, %r, left %r" % (done.returncode, done.stdout, left))
    checks.check("install: uninstall removes exactly what install put", faults)


def check_setup(runner, checks, source):
    """scripts/setup.sh with stand-ins for apt-get, dpkg, dpkg-query and id on its PATH: a machine
    where every package is missing, and the set-up runs as root."""
    bin_dir = runner.folder("fake-bin")

    def tool(name, body):
        path = os.path.join(bin_dir, name)
        with open(path, "w") as f:
            f.write("#!/bin/sh\n" + body + "\n")
        os.chmod(path, 0o755)

    tool("dpkg-query", "exit 1")
    tool("dpkg", 'case "$1" in --print-foreign-architectures) echo i386 ;; esac')
    tool("id", "echo 0")
    for fails in (False, True):
        faults = []
        tool("apt-get", 'i=0; while [ $i -lt 1000 ]; do echo "Unpacking package $i ..."; i=$((i+1)); done; '
             + ('echo "E: Unable to locate package" >&2; exit 100' if fails else "exit 0"))
        log = runner.path("setup.log")
        runner.clean(log)
        env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"], SETUP_LOG=log, V="0")
        done = subprocess.run(["bash", os.path.join(source, "scripts", "setup.sh")], env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        shown = (done.stdout + done.stderr).decode(errors="replace").splitlines()
        logged = open(log).read() if os.path.exists(log) else ""
        if logged.count("Unpacking package") != 2000:
            faults.append("the log holds %d of apt-get's 2000 lines" % logged.count("Unpacking package"))
        if not fails and (done.returncode != 0 or len(shown) != 1 or "log in " + log not in shown[0]):
            faults.append("exit %d, shown %r" % (done.returncode, shown[:5]))
        if fails and (done.returncode == 0 or not any("FAILED" in line for line in shown) or
                      "E: Unable to locate package" not in "\n".join(shown) or len(shown) > 45):
            faults.append("exit %d, shown %d lines: %r" % (done.returncode, len(shown), shown[:3]))
        checks.check("setup: quiet, its log beside the build's%s" % (", and its end on failure" if fails else ""),
                     faults)


GROUPS = {"formats": check_formats, "depth": check_depth, "names": check_names, "info": check_info,
          "install": lambda runner, checks: check_install(runner, checks, runner.build, runner.source),
          "setup": lambda runner, checks: check_setup(runner, checks, runner.source)}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--plughost", required=True)
    parser.add_argument("--build")
    parser.add_argument("--source")
    return run_groups(GROUPS, ToolRunner, parser)


if __name__ == "__main__":
    sys.exit(main())
