"""The form of every filter's reconstruction (one row, and rows side by side) and of the writer's
filters that each processor takes, under user-mode emulation of processor models old and new and on
the build machine's own processor: each must take the forms its instruction sets allow (scalar
without SSE2, SSE2 without SSE4.1, SSE4.1 for Paeth on pixels of 3 and 4 bytes), and reconstruct and
filter as the scalar forms do. Exit status 77 means the emulator is missing: not a pass (the build
machine's own check still fails the script when it fails)."""

import argparse
import shutil
import subprocess
import sys

from harness.tally import Tally

SIZES = (1, 2, 3, 4, 6, 8)
TYPES = ("sub", "up", "average", "paeth")


def expected_forms(level):
    """Every line the program prints, by instruction-set level: 0 no SSE2, 1 SSE2, 2 SSE4.1."""
    forms = {}
    for bpp in SIZES:
        for t in TYPES:
            if level == 0:
                row = "scalar"
            elif t in ("sub", "up"):
                row = "sse2"
            elif t == "paeth" and level == 2 and 3 <= bpp <= 4:
                row = "sse4.1"
            elif bpp >= 3:
                row = "sse2"
            else:
                row = "scalar"
            # Rows side by side: the chained filters wherever they have a vector form.
            rows = row if t in ("average", "paeth") and row != "scalar" else "-"
            # With SSE4.1 the rows share registers: Paeth and Average on 1- to 4-byte pixels.
            if level == 2 and t in ("average", "paeth") and bpp <= 4:
                rows = "sse4.1"
            forms["read %s bpp %d" % (t, bpp)] = row
            forms["read %s rows bpp %d" % (t, bpp)] = rows
        # Rows of changing filters side by side: SSE4.1, on 1-byte pixels.
        forms["read mixed rows bpp %d" % bpp] = "sse4.1" if level == 2 and bpp == 1 else "-"
    for bpp in (1, 2, 3, 4):
        writer = "scalar" if level == 0 else "sse2"
        forms["write choice bpp %d" % bpp] = writer
        for t in TYPES:
            forms["write %s bpp %d" % (t, bpp)] = writer
    return forms


SCALAR = expected_forms(0)
SSE2 = expected_forms(1)
SSE41 = expected_forms(2)

# (what the model is, qemu -cpu model, the forms it must take)
MODELS = (
    ("no SSE2", "pentium3", SCALAR),
    ("SSE2 only", "pentium3,+sse2", SSE2),
    ("SSSE3 without SSE4.1", "Conroe", SSE2),
    ("SSE4.1", "Nehalem", SSE41),
    ("SSE4.1 without SSSE3 reported", "Nehalem,-ssse3", SSE2),
)


def forms(output):
    """The forms the program printed, by filter and pixel size."""
    found = {}
    for line in output.splitlines():
        if line.startswith(("read ", "write ")) and ": " in line:
            what, name = line.split(": ", 1)
            found[what] = name
    return found


def native_expectation():
    flags = set()
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("flags"):
                flags = set(line.split(":", 1)[1].split())
                break
    if {"sse2", "ssse3", "sse4_1"} <= flags:
        return SSE41
    return SSE2 if "sse2" in flags else SCALAR


def check(label, command, expected, tally):
    r = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out = r.stdout.decode()
    got = forms(out)
    for what in ("read sub", "read average", "read average rows", "read paeth", "read paeth rows", "read mixed rows"):
        keys = ["%s bpp %d" % (what, bpp) for bpp in SIZES]
        print("%-30s %-18s %s" % (label, what[len("read "):], "  ".join(
            "%s:%s" % (k.split()[-1], got.get(k, "?")) for k in keys)))
    print("%-30s %-18s %s" % (label, "writer", got.get("write choice bpp 3", "?")))
    faults = []
    if r.returncode != 0:
        faults.append("exit %d\n%s%s" % (r.returncode, out, r.stderr.decode()[-2000:]))
    if got != expected:
        wrong = sorted(k for k in set(got) | set(expected) if got.get(k) != expected.get(k))
        faults += ["%s takes %s, expected %s" % (k, got.get(k), expected.get(k)) for k in wrong]
    tally.check(label, faults)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True, help="the filter_forms program")
    args = parser.parse_args()
    tally = Tally("cpu.filter_forms")
    check("this machine", [args.program], native_expectation(), tally)
    qemu = shutil.which("qemu-i386")
    if qemu is None:
        tally.skip("the emulated models", "qemu-i386 is not installed (Debian's qemu-user)")
        return tally.end()
    for label, cpu, expected in MODELS:
        check("%s (%s)" % (label, cpu), [qemu, "-cpu", cpu, args.program], expected, tally)
    return tally.end()


if __name__ == "__main__":
    sys.exit(main())
