#!/usr/bin/env python3
"""The tests' verdicts: one suite run with its whole output in a log and only its failures on the
terminal, ending in one verdict line; and the summary of several suites' verdicts, with one line for
the whole.

A suite is either a CTest run (its "N/M Test #K: name .... Passed" lines) or a script whose checks
print the tally's lines ("ok   label", "FAIL label" with indented faults, "SKIPPED label: why").

  suite.py run --kind ctest|tally --log LOG --verdicts DIR [--verbose] NAME -- COMMAND...
      Runs COMMAND. Shows each failed test with its output, each skipped check, and then
      "NAME: N passed, N failed" (with skipped and disabled tests counted when there are any).
      The verdict is kept in DIR/NAME.json for the summary. Exits with the command's status, or 1
      when a test failed although the command said 0. With --verbose everything is shown.

  suite.py summary --verdicts DIR NAME...
      One line per suite, in the order given ("did not run" for a suite without a verdict, as when
      its build failed), then "all: N passed, N failed". Exits 0 only when every suite ran and passed.

A suite that exits 77 could not run here (a missing cross compiler or Wine): that is never a pass.
"""

import argparse
import json
import os
import re
import subprocess
import sys

CTEST_RESULT = re.compile(r"^\s*\d+/\d+\s+Test\s+#\d+:\s+(\S+)\s+\.*\s*(\S.*?)\s+[\d.]+\s+sec\s*$")
CTEST_START = re.compile(r"^\s*Start\s+\d+:\s")
CTEST_SUMMARY = re.compile(r"^\d+% tests passed, \d+ tests? failed out of \d+")
# The lists CTest ends with: what failed (already shown) and what is disabled or did not run (counted).
CTEST_LIST = re.compile(r"^The following tests (FAILED|are disabled|did not run):")
CTEST_TRAILER = re.compile(r"^(Errors while running CTest|Output from these tests are in:|Use \"--rerun-failed|"
                           r"Total Test time|Test project |\s*$)")
TALLY_OK = re.compile(r"^ok\s+\S")
TALLY_FAIL = re.compile(r"^FAIL\b:?\s*(.*)$")
TALLY_SKIP = re.compile(r"^SKIPPED\b:?\s*(.*)$")
COULD_NOT_RUN = 77


class Verdict:
    def __init__(self, name):
        self.name = name
        self.passed = self.failed = self.skipped = self.disabled = 0
        self.failures = []
        self.skips = []
        self.status = 0

    def results(self):
        return self.passed + self.failed + self.skipped + self.disabled

    def line(self):
        if self.status == COULD_NOT_RUN and self.failed == 0 and self.passed == 0:
            why = self.skips[0] if self.skips else "exit 77"
            return "%s: could not run here (%s)" % (self.name, why)
        if self.results() == 0:
            return "%s: did not run (exit %d)" % (self.name, self.status)
        words = "%s: %d passed, %d failed" % (self.name, self.passed, self.failed)
        if self.skipped:
            words += ", %d skipped" % self.skipped
        if self.disabled:
            words += ", %d disabled" % self.disabled
        if self.status != 0 and self.failed == 0:
            words += " (exit %d)" % self.status
        return words

    def ok(self):
        return self.status == 0 and self.failed == 0 and self.results() > 0

    def save(self, folder):
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, self.name + ".json"), "w") as f:
            json.dump({"name": self.name, "passed": self.passed, "failed": self.failed, "skipped": self.skipped,
                       "disabled": self.disabled, "status": self.status, "failures": self.failures,
                       "skips": self.skips, "line": self.line(), "ok": self.ok()}, f)


class Filter:
    """Reads a suite's output line by line: counts results, and tells which lines a person needs."""

    def __init__(self, verdict, kind):
        self.verdict = verdict
        self.kind = kind
        self.showing = False  # inside a failed test's output, or a failed check's faults
        self.in_list = False  # inside one of CTest's closing lists

    def take(self, line):
        """True when `line` is to be shown."""
        text = line.rstrip("\n")
        return self.take_ctest(text) if self.kind == "ctest" else self.take_tally(text)

    def take_ctest(self, text):
        v = self.verdict
        m = CTEST_RESULT.match(text)
        if m:
            self.in_list = False
            status = m.group(2)
            if status == "Passed":
                v.passed += 1
                self.showing = False
                return False
            if "Disabled" in status:
                v.disabled += 1
                self.showing = False
                return False
            if "Skipped" in status:
                v.skipped += 1
                v.skips.append(m.group(1))
                self.showing = False
                return True
            v.failed += 1
            v.failures.append(m.group(1))
            self.showing = True
            return True
        if CTEST_START.match(text):
            self.showing = False
            return False
        if CTEST_SUMMARY.match(text):
            self.showing = False
            return False
        if CTEST_LIST.match(text):
            self.showing = False
            self.in_list = True
            return False
        if self.in_list:
            if text.startswith("\t") or text.startswith(" "):
                return False
            self.in_list = False
        # A failed test's output is shown whole, up to the next test's line.
        return self.showing and not CTEST_TRAILER.match(text)

    def take_tally(self, text):
        v = self.verdict
        if TALLY_OK.match(text):
            v.passed += 1
            self.showing = False
            return False
        m = TALLY_FAIL.match(text)
        if m:
            v.failed += 1
            v.failures.append(m.group(1))
            self.showing = True
            return True
        m = TALLY_SKIP.match(text)
        if m:
            v.skipped += 1
            v.skips.append(m.group(1))
            self.showing = False
            return True
        # A failed check's faults are indented under it.
        if self.showing and text[:1] in (" ", "\t"):
            return True
        self.showing = False
        return False


def run(args):
    verdict = Verdict(args.name)
    folder = os.path.dirname(os.path.abspath(args.log))
    os.makedirs(folder, exist_ok=True)
    # The verdict of an earlier run must not stand in for this one, whatever happens to it.
    stale = os.path.join(args.verdicts, args.name + ".json")
    if os.path.exists(stale):
        os.remove(stale)
    sift = Filter(verdict, args.kind)
    tail = []
    with open(args.log, "w", errors="replace") as log:
        try:
            child = subprocess.Popen(args.command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                     errors="replace", bufsize=1)
        except OSError as e:
            print("%s: cannot run %s: %s" % (args.name, args.command[0], e))
            verdict.status = 127
            verdict.save(args.verdicts)
            print(verdict.line())
            return 127
        for line in child.stdout:
            log.write(line)
            tail = (tail + [line])[-40:]
            shown = sift.take(line)
            if args.verbose or shown:
                sys.stdout.write(line)
                sys.stdout.flush()
        verdict.status = child.wait()
    if verdict.results() == 0 and not args.verbose:
        # Nothing ran: what the command said is all there is to go on.
        sys.stdout.write("".join(tail))
    if verdict.failures:
        print("%s: failed: %s" % (args.name, ", ".join(verdict.failures)))
    verdict.save(args.verdicts)
    print(verdict.line() + ("" if verdict.ok() else "; the whole output is in %s" % args.log))
    if verdict.status != 0:
        return verdict.status
    return 0 if verdict.ok() else 1


def summary(args):
    passed = failed = 0
    missing, bad = [], []
    for name in args.names:
        path = os.path.join(args.verdicts, name + ".json")
        try:
            with open(path) as f:
                v = json.load(f)
        except (OSError, ValueError):
            print("%s: did not run (its build or setup failed; see above)" % name)
            missing.append(name)
            continue
        print(v["line"])
        passed += v["passed"]
        failed += v["failed"]
        if not v["ok"]:
            bad.append(name)
    words = "all: %d passed, %d failed" % (passed, failed)
    not_run = [n for n in missing]
    if not_run:
        words += "; did not run: %s" % ", ".join(not_run)
    if bad:
        words += "; not passed: %s" % ", ".join(bad)
    print(words)
    return 0 if not missing and not bad else 1


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="action", required=True)
    r = sub.add_parser("run")
    r.add_argument("name")
    r.add_argument("--log", required=True)
    r.add_argument("--verdicts", required=True)
    r.add_argument("--verbose", action="store_true")
    r.add_argument("--kind", choices=["ctest", "tally"], required=True)
    r.add_argument("command", nargs=argparse.REMAINDER)
    s = sub.add_parser("summary")
    s.add_argument("--verdicts", required=True)
    s.add_argument("names", nargs="+")
    args = parser.parse_args()
    if args.action == "run":
        if args.command and args.command[0] == "--":
            args.command = args.command[1:]
        if not args.command:
            parser.error("run needs a COMMAND after --")
        return run(args)
    return summary(args)


if __name__ == "__main__":
    sys.exit(main())
