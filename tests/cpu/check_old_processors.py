"""The plug-in on older processors, under user-mode emulation: a processor with SSE2 and nothing
newer (the least the vector paths need), and one without SSE2. The compression library's own
tests run there first (its run-time detection must skip every newer path); then plughost opens a
slice of the corpus and saves some of it with every filter, and each result must equal what the
same programs give on the build machine's own processor. Exit status 77 means the emulator is
missing: not a pass."""

import argparse
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile

from harness.tally import Tally

PROCESSORS = (("SSE2 only", "pentium3,+sse2"), ("no SSE2", "pentium3"))
SAVES = (("none", "none"), ("sub", "none"), ("up", "adam7"), ("average", "none"), ("paeth", "adam7"), ("adaptive", "none"))


def run(cmd, cwd=None):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=cwd)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--plughost", required=True)
    parser.add_argument("--suite", required=True, help="zlib-ng's gtest_zlib")
    parser.add_argument("--corpus", required=True)
    parser.add_argument("--every", type=int, default=25, help="open one corpus file in this many")
    args = parser.parse_args()
    tally = Tally("cpu.old_processors")
    qemu = shutil.which("qemu-i386")
    if qemu is None:
        tally.skip("every processor", "qemu-i386 is not installed (Debian's qemu-user)")
        return tally.end()
    files = sorted(f for f in os.listdir(args.corpus) if f.endswith(".png"))[::args.every]
    work = tempfile.mkdtemp(prefix="old-cpu-")
    try:
        # What the build machine's processor gives: the reference for both emulated ones.
        def native_open(name):
            out = os.path.join(work, name + ".native.pam")
            r = run([args.plughost, "open", os.path.join(args.corpus, name), "-o", out])
            return name, r.returncode, out
        with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
            native = {name: (rc, out) for name, rc, out in pool.map(native_open, files)}
        opened = [name for name in files if native[name][0] == 0]
        # Saves start from 8-bit files of the kinds the writer takes, one of each, the largest.
        sources = []
        for kind in ("gray8_", "grayalpha8_", "index8_", "rgb8_", "rgba8_"):
            of_kind = [n for n in opened if n.startswith(kind)]
            if of_kind:
                sources.append(max(of_kind, key=lambda n: os.path.getsize(os.path.join(args.corpus, n))))

        for label, cpu in PROCESSORS:
            emulated = [qemu, "-cpu", cpu]
            # The suite writes its scratch files into the folder it runs in.
            r = run(emulated + [os.path.abspath(args.suite), "--gtest_brief=1"], cwd=work)
            tally.check("%s (%s): zlib-ng's tests" % (label, cpu),
                        ["they fail:\n%s" % r.stdout.decode()[-3000:]] if r.returncode != 0 else [])

            def check_open(name):
                rc, ref = native[name]
                out = os.path.join(work, "%s.%s.pam" % (name, cpu))
                r = run(emulated + [args.plughost, "open", os.path.join(args.corpus, name), "-o", out])
                if r.returncode != rc:
                    return ["%s: open %s exits %d, natively %d" % (label, name, r.returncode, rc)]
                if rc == 0 and open(out, "rb").read() != open(ref, "rb").read():
                    return ["%s: open %s delivers other pixels" % (label, name)]
                return []

            def check_save(job):
                name, (filt, interlace) = job
                outs = []
                for where, prefix in (("native", []), (cpu, emulated)):
                    png = os.path.join(work, "%s.%s.%s.%s.png" % (name, filt, interlace, where))
                    r = run(prefix + [args.plughost, "save", os.path.join(args.corpus, name), png,
                                      "--filter", filt, "--interlace", interlace])
                    if r.returncode != 0:
                        return ["%s: save %s --filter %s --interlace %s fails %s: %s" % (
                            label, name, filt, interlace, where, r.stderr.decode().strip())]
                    pam = png + ".pam"
                    r = run([args.plughost, "open", png, "-o", pam])
                    if r.returncode != 0:
                        return ["%s: the file saved %s from %s does not open" % (label, where, name)]
                    outs.append(open(pam, "rb").read())
                if outs[0] != outs[1]:
                    return ["%s: save %s --filter %s gives other pixels than natively" % (label, name, filt)]
                return []

            jobs = [(n, s) for n in sources for s in SAVES]
            with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
                opens = [fault for found in pool.map(check_open, files) for fault in found]
                saves = [fault for found in pool.map(check_save, jobs) for fault in found]
            tally.check("%s (%s): %d opens" % (label, cpu, len(files)), opens)
            tally.check("%s (%s): %d saves" % (label, cpu, len(jobs)), saves)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return tally.end()


if __name__ == "__main__":
    sys.exit(main())
