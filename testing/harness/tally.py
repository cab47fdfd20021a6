"""The tests' tally: one line per check as it ends, and the closing line that counts them."""

import sys


class Tally:
    def __init__(self, name):
        self.name = name
        self.passed = self.failed = self.skipped = 0
        self.failures = []

    def check(self, label, faults):
        """`faults` is a list of what was wrong; empty means the check passed."""
        if faults:
            self.failed += 1
            self.failures.append(label)
            print("FAIL %s" % label)
            for fault in faults[:8]:
                print("     %s" % fault)
            if len(faults) > 8:
                print("     ... and %d more" % (len(faults) - 8))
        else:
            self.passed += 1
            print("ok   %s" % label)
        sys.stdout.flush()

    def skip(self, label, why):
        self.skipped += 1
        print("SKIPPED %s: %s" % (label, why))
        sys.stdout.flush()

    def add(self, other):
        self.passed += other.passed
        self.failed += other.failed
        self.skipped += other.skipped
        self.failures += other.failures

    def closing_line(self):
        return "%s: %d passed, %d failed, %d skipped" % (self.name, self.passed, self.failed, self.skipped)

    def status(self):
        """1 when anything failed; 77 when something could not run (never a pass); else 0."""
        if self.failed:
            return 1
        if self.skipped or not self.passed:
            return 77
        return 0
