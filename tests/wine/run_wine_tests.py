#!/usr/bin/env python3
"""The Windows host under Wine: open and save parity with the Linux build on the generated corpus
(headless), then the dialogs for real under Xvfb (dialogs.py). One fresh Wine prefix in a temporary
folder serves the whole run and is removed at the end, its wineserver ended.

Usage: run_wine_tests.py --linux build/bin --windows build-win32/bin --corpus DIR --artifacts DIR [--dist ZIP]
Exit status: 0 all passed, 1 something failed, 77 SKIPPED (Wine, or the display tools, cannot run
here): a skip is never a pass.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # leave no cache files in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
# Run by hand as well as by the Makefile: the test library (testing/harness) goes on this script's
# path, and on its children's (dialogs.py, the corpus generator) through PYTHONPATH.
TESTING = os.path.join(os.path.dirname(os.path.dirname(HERE)), "testing")
sys.path.insert(0, TESTING)
os.environ["PYTHONPATH"] = os.pathsep.join(filter(None, [TESTING, os.environ.get("PYTHONPATH")]))

from dist import run_dist  # noqa: E402
from exports import check_exports  # noqa: E402
from filesize import run_filesize_limit  # noqa: E402
from harness.tally import Tally  # noqa: E402
from outputs import run_outputs  # noqa: E402
from signals import run_signals  # noqa: E402
from parity import run_parity  # noqa: E402
from wineprefix import Prefix, WineUnavailable, can_start_programs  # noqa: E402

XVFB_SCREEN = "-screen 0 1024x768x24"


def ensure_corpus(corpus):
    if os.path.exists(os.path.join(corpus, "manifest.json")):
        return
    generator = os.path.join(os.path.dirname(HERE), "corpus", "make_corpus.py")
    subprocess.run([sys.executable, generator, corpus], check=True, stdout=subprocess.DEVNULL)


def run_dialogs(tally, prefix, args):
    """The GUI checks run in a child under xvfb-run; they report through a file."""
    missing = [t for t in ("xvfb-run", "xdotool", "import") if shutil.which(t) is None]
    if missing:
        tally.skip("dialogs under Xvfb", "not installed: " + ", ".join(missing))
        return
    report = os.path.join(prefix.folder, "dialogs-report.txt")
    command = ["xvfb-run", "-a", "-s", XVFB_SCREEN, sys.executable, os.path.join(HERE, "dialogs.py"),
               "--prefix", prefix.env["WINEPREFIX"], "--linux", args.linux, "--windows", args.windows,
               "--artifacts", args.artifacts, "--report", report]
    try:
        done = subprocess.run(command, env=prefix.environment(), stdin=subprocess.DEVNULL, timeout=600)
    except subprocess.TimeoutExpired:
        tally.check("dialogs under Xvfb", ["did not finish in 600 s"])
        return
    counts = {}
    if os.path.exists(report):
        with open(report) as f:
            counts = dict(line.split() for line in f if line.strip())
    tally.passed += int(counts.get("passed", 0))
    tally.failed += int(counts.get("failed", 0))
    tally.skipped += int(counts.get("skipped", 0))
    if not counts:
        tally.check("dialogs under Xvfb", ["the display run ended with status %d and no report" % done.returncode])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--linux", required=True, help="the Linux build's bin folder")
    parser.add_argument("--windows", required=True, help="the Windows build's bin folder")
    parser.add_argument("--corpus", required=True, help="the generated corpus (made here when missing)")
    parser.add_argument("--artifacts", required=True, help="where the screenshots go")
    parser.add_argument("--only", choices=["parity", "dialogs"], help="run one half")
    parser.add_argument("--dist", help="the Windows zip (make dist), checked unpacked")
    args = parser.parse_args()
    args.linux, args.windows = os.path.abspath(args.linux), os.path.abspath(args.windows)
    args.artifacts = os.path.abspath(args.artifacts)
    os.makedirs(args.artifacts, exist_ok=True)
    tally = Tally("wine")
    start = time.time()

    exe = os.path.join(args.windows, "plughost.exe")
    for built in (exe, os.path.join(args.windows, "pngformat.dll"), os.path.join(args.windows, "PLUGIN.dll"),
                  os.path.join(args.linux, "plughost")):
        if not os.path.exists(built):
            print("run_wine_tests: %s is missing; build both first" % built)
            return 1

    check_exports(tally, os.path.join(args.windows, "PLUGIN.dll"),
                  os.path.join(os.path.dirname(os.path.dirname(HERE)), "host", "PLUGIN.def"))
    try:
        prefix = Prefix()
    except WineUnavailable as e:
        tally.skip("every Wine test", e)
        return tally.end()
    with prefix:
        try:
            prefix.boot()
            can_start_programs(prefix, exe)
        except WineUnavailable as e:
            tally.skip("every Wine test", e)
            return tally.end()
        print("wine: prefix ready in %.1f s" % (time.time() - start))
        if args.only != "dialogs":
            ensure_corpus(os.path.abspath(args.corpus))
            work = tempfile.mkdtemp(prefix="parity-", dir=prefix.folder)
            begun = time.time()
            # The services are started by a program of no run's, so that no run waits for them to
            # end or gets what they write; what they wrote is shown, since it is Wine's own.
            try:
                keeper = prefix.keep_services(os.path.join(prefix.folder, "services.log"))
            except WineUnavailable as e:
                tally.check("a program keeps the prefix's services", [str(e)])
                return tally.end()
            with keeper:
                run_parity(tally, prefix, os.path.join(args.linux, "plughost"), exe, os.path.abspath(args.corpus),
                           work)
                run_outputs(tally, prefix, exe, work)
                run_signals(tally, prefix, exe, work)
            if keeper.said().strip():
                print("wine: the prefix's services wrote: " + keeper.said().strip()[-2000:])
            # With a keeper of its own, under a file-size limit.
            run_filesize_limit(tally, prefix, exe, work)
            if args.dist:
                sample = os.path.join(os.path.dirname(os.path.dirname(HERE)), "samples", "sample.png")
                run_dist(tally, prefix, os.path.abspath(args.dist), os.path.join(args.linux, "plughost"), sample, work)
            prefix.settle()
            print("wine: parity took %.1f s" % (time.time() - begun))
        if args.only != "parity":
            begun = time.time()
            run_dialogs(tally, prefix, args)
            prefix.settle()
            print("wine: dialogs took %.1f s" % (time.time() - begun))
    print("wine: %.1f s in all; screenshots in %s" % (time.time() - start, args.artifacts))
    if tally.failures:
        print("wine: failed: " + "; ".join(tally.failures))
    return tally.end()


if __name__ == "__main__":
    sys.exit(main())
