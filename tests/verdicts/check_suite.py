#!/usr/bin/env python3
"""The verdicts of `make test` checked on suites whose output is known: suite.py run on made-up CTest
and tally outputs (passes, a failure with its output, a skip, a disabled test, a suite that could not
run, one that printed nothing), and suite.py summary over the verdicts they left, a missing one included.

Usage: PYTHONPATH=testing check_suite.py
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile

from harness.tally import Tally

SUITE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "testing", "harness", "suite.py")

CTEST_OUTPUT = """Test project /somewhere/build
    Start  1: unit.A
    Start  2: unit.B
    Start  3: output.broken
1/5 Test  #1: unit.A ............................   Passed    0.01 sec
2/5 Test  #2: unit.B ............................   Passed    0.02 sec
3/5 Test  #3: output.broken .....................***Failed    0.20 sec
ok   broken: one
FAIL broken: two
     the fault of two
broken: 1 passed, 1 failed
    Start  4: unit.C
4/5 Test  #4: unit.C ............................***Skipped   0.00 sec
5/5 Test  #5: unit.DISABLED_D ...................***Not Run (Disabled)   0.00 sec

60% tests passed, 1 tests failed out of 5

Total Test time (real) =   0.30 sec

The following tests did not run:
\t  5 - unit.DISABLED_D (Disabled)
\t  4 - unit.C (Skipped)

The following tests FAILED:
\t  3 - output.broken (Failed)
Errors while running CTest
"""

TALLY_OUTPUT = """wine: prefix ready in 4.0 s
ok   parity: a
ok   parity: b
FAIL parity: c
     stderr differs
SKIPPED dialogs: no display
wine: 2 passed, 1 failed, 1 skipped
"""


def run_suite(root, name, kind, text, status):
    """suite.py run on a command that prints `text` and exits with `status`."""
    command = [sys.executable, "-c", "import sys; sys.stdout.write(%r); sys.exit(%d)" % (text, status)]
    done = subprocess.run([sys.executable, SUITE, "run", "--kind", kind, "--log", os.path.join(root, name + ".log"),
                           "--verdicts", os.path.join(root, "verdicts"), name, "--"] + command,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=60)
    try:
        with open(os.path.join(root, "verdicts", name + ".json")) as f:
            verdict = json.load(f)
    except (OSError, ValueError):
        verdict = None
    return done.returncode, done.stdout, verdict


def main():
    checks = Tally("suite")
    root = tempfile.mkdtemp(prefix="suite-verdicts-")
    try:
        code, out, verdict = run_suite(root, "native", "ctest", CTEST_OUTPUT, 8)
        faults = []
        if code != 8:
            faults.append("exit %d, not CTest's 8" % code)
        last = out.splitlines()[-1] if out else ""
        if not last.startswith("native: 2 passed, 1 failed, 1 skipped, 1 disabled"):
            faults.append("last line %r" % last)
        # The failed test and its whole output are shown; the passes, the starts and CTest's lists not.
        for shown in ("3/5 Test  #3: output.broken", "FAIL broken: two", "the fault of two", "ok   broken: one",
                      "native: failed: output.broken"):
            if shown not in out:
                faults.append("%r not shown" % shown)
        for hidden in ("unit.A", "Start", "The following tests", "DISABLED_D", "Total Test time"):
            if hidden in out:
                faults.append("%r shown" % hidden)
        with open(os.path.join(root, "native.log")) as f:
            if f.read() != CTEST_OUTPUT:
                faults.append("the log is not the whole output")
        if verdict is None or verdict["ok"] or verdict["failures"] != ["output.broken"]:
            faults.append("verdict %r" % verdict)
        checks.check("a CTest run: counted, its failure shown with its output, the rest kept in the log", faults)

        code, out, verdict = run_suite(root, "asan", "ctest", CTEST_OUTPUT.replace("***Failed", "  Passed")
                                       .replace("1 tests failed", "0 tests failed"), 0)
        checks.check("a CTest run that passed says so in one line", [] if code == 0 and out.strip().splitlines() ==
                     ["4/5 Test  #4: unit.C ............................***Skipped   0.00 sec",
                      "asan: 3 passed, 0 failed, 1 skipped, 1 disabled"] and verdict["ok"] else
                     ["exit %d, %r, %r" % (code, out, verdict)])

        code, out, verdict = run_suite(root, "wine", "tally", TALLY_OUTPUT, 1)
        faults = [] if code == 1 and out.splitlines()[-1].startswith("wine: 2 passed, 1 failed, 1 skipped") else \
            ["exit %d, %r" % (code, out)]
        for shown in ("FAIL parity: c", "stderr differs", "SKIPPED dialogs: no display"):
            if shown not in out:
                faults.append("%r not shown" % shown)
        if "ok   parity" in out or "prefix ready" in out:
            faults.append("passes or chatter shown: %r" % out)
        checks.check("a tally's run: its failures and skips shown, counted", faults)

        code, out, verdict = run_suite(root, "win32", "tally", "SKIPPED: no cross compiler\n", 77)
        checks.check("a suite that could not run is no pass", [] if code == 77 and
                     out.splitlines()[-1].startswith("win32: could not run here (no cross compiler)") and
                     not verdict["ok"] else ["exit %d, %r, %r" % (code, out, verdict)])

        code, out, verdict = run_suite(root, "quiet", "tally", "", 0)
        checks.check("a suite that ran nothing is no pass", [] if code == 1 and "quiet: did not run" in out and
                     not verdict["ok"] else ["exit %d, %r, %r" % (code, out, verdict)])

        def summary(*names):
            done = subprocess.run([sys.executable, SUITE, "summary", "--verdicts", os.path.join(root, "verdicts")] +
                                  list(names), stdout=subprocess.PIPE, text=True, timeout=60)
            return done.returncode, done.stdout.splitlines()

        code, lines = summary("asan")
        checks.check("the summary of suites that passed", [] if code == 0 and lines == [
            "asan: 3 passed, 0 failed, 1 skipped, 1 disabled", "all: 3 passed, 0 failed"] else
            ["exit %d, %r" % (code, lines)])
        code, lines = summary("native", "asan", "win32", "wine", "gone")
        want = ["native: 2 passed, 1 failed, 1 skipped, 1 disabled", "asan: 3 passed, 0 failed, 1 skipped, 1 disabled",
                "win32: could not run here (no cross compiler)", "wine: 2 passed, 1 failed, 1 skipped",
                "gone: did not run (its build or setup failed; see above)",
                "all: 7 passed, 2 failed; did not run: gone; not passed: native, win32, wine"]
        checks.check("the summary: one line a suite, one for the whole, and a failing status", [] if code == 1 and
                     lines == want else ["exit %d, %r" % (code, lines)])
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return checks.end()


if __name__ == "__main__":
    sys.exit(main())
