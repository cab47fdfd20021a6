"""The form of Paeth reconstruction each processor takes, under user-mode emulation of processor
models old and new and on the build machine's own processor: each must take the form its
instruction sets allow (scalar without SSE2, SSE2 without SSE4.1, SSE4.1 for pixels of 2 to 4
bytes), and reconstruct as the scalar loops do. Exit status 77 means the emulator is missing: not
a pass."""

import argparse
import shutil
import subprocess
import sys

SCALAR = {1: "scalar", 2: "scalar", 3: "scalar", 4: "scalar", 6: "scalar", 8: "scalar"}
SSE2 = {1: "scalar", 2: "scalar", 3: "sse2", 4: "sse2", 6: "sse2", 8: "sse2"}
SSE41 = {1: "scalar", 2: "sse4.1", 3: "sse4.1", 4: "sse4.1", 6: "sse2", 8: "sse2"}

# (what the model is, qemu -cpu model, the forms it must take)
MODELS = (
    ("no SSE2", "pentium3", SCALAR),
    ("SSE2 only", "pentium3,+sse2", SSE2),
    ("SSSE3 without SSE4.1", "Conroe", SSE2),
    ("SSE4.1", "Nehalem", SSE41),
    ("SSE4.1 without SSSE3 reported", "Nehalem,-ssse3", SSE2),
)


def forms(output):
    """The forms the program printed, by pixel size."""
    found = {}
    for line in output.splitlines():
        if line.startswith("paeth bpp "):
            size, name = line[len("paeth bpp "):].split(": ")
            found[int(size)] = name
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


def check(label, command, expected, problems):
    r = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out = r.stdout.decode()
    got = forms(out)
    print("%-30s %s" % (label, "  ".join("%d:%s" % (k, got.get(k, "?")) for k in sorted(expected))))
    if r.returncode != 0:
        problems.append("%s: exit %d\n%s%s" % (label, r.returncode, out, r.stderr.decode()[-2000:]))
    if got != expected:
        problems.append("%s: takes %s, expected %s" % (label, got, expected))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True, help="the paeth_paths program")
    args = parser.parse_args()
    problems = []
    check("this machine", [args.program], native_expectation(), problems)
    qemu = shutil.which("qemu-i386")
    if qemu is None:
        print("SKIPPED: qemu-i386 is not installed (Debian's qemu-user)")
        return 77
    for label, cpu, expected in MODELS:
        check("%s (%s)" % (label, cpu), [qemu, "-cpu", cpu, args.program], expected, problems)
    for p in problems:
        print("FAIL " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
