"""The tests' tally: one line per check as it ends, and the closing line that counts them; every
check script ends with `Tally.end`. `run_groups` is the main of a script whose checks come in groups
(one CTest test each), and `run_entries` checks a table of entries side by side."""

import argparse
import concurrent.futures
import sys

DETAIL_LIMIT = 40  # failed entries shown with their faults by run_entries; the rest are counted


class Failure(Exception):
    """A check's fault, raised from deep inside it: `run_entries` makes it the entry's fault."""


class Tally:
    def __init__(self, name):
        self.name = name
        self.passed = self.failed = self.skipped = 0
        self.failures = []

    def check(self, label, faults, shown=True):
        """`faults` is a list of what was wrong; empty means the check passed. A check that is not
        `shown` is only counted."""
        if faults:
            self.failed += 1
            self.failures.append(label)
            if shown:
                print("FAIL %s" % label)
                for fault in faults[:8]:
                    print("     %s" % fault)
                if len(faults) > 8:
                    print("     ... and %d more" % (len(faults) - 8))
        else:
            self.passed += 1
            if shown:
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

    def end(self):
        """Prints the closing line; answers the script's exit status (see `status`)."""
        print(self.closing_line())
        sys.stdout.flush()
        return self.status()


def run_groups(groups, runner, parser=None, name="%s"):
    """The main of a check script whose checks come in groups, one CTest test each: the command line
    names the group first, then the options `parser` (an argparse parser) has. `runner(args)` makes
    what the group's checks share (a Runner, closed at the end); `groups[group](runner, tally)` runs
    them into a tally named `name % group`. Answers the exit status, as `Tally.end`."""
    parser = parser or argparse.ArgumentParser()
    parser.add_argument("group", choices=sorted(groups))
    args = parser.parse_args()
    tally = Tally(name % args.group)
    with runner(args) as shared:
        groups[args.group](shared, tally)
    return tally.end()


def run_entries(tally, entries, check, jobs, kind, label, errors=()):
    """Checks each of `entries` (a table of cases, by the hundred) with check(entry), which answers
    a list of faults; `jobs` checks run at a time, so they must share nothing they write. A Failure,
    or an error of the kinds in `errors`, that a check raises is its entry's fault. Each entry counts as one
    check of the tally. Prints one line per kind of entry (`kind(entry)`) with how many passed and
    failed, then the first DETAIL_LIMIT failed entries (`label(entry)`) with their faults."""

    def one(entry):
        try:
            return check(entry)
        except Failure as exc:
            return [str(exc)]
        except errors as exc:
            return ["%s: %s" % (type(exc).__name__, exc)]

    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, jobs)) as pool:
        results = list(pool.map(one, entries))
    by_kind = {}
    for entry, faults in zip(entries, results):
        by_kind.setdefault(kind(entry), [0, 0])[1 if faults else 0] += 1
    width = max([28] + [len(k) for k in by_kind])
    for k in sorted(by_kind):
        print("  %-*s %4d passed %4d failed" % (width, k, by_kind[k][0], by_kind[k][1]))
    shown = 0
    for entry, faults in zip(entries, results):
        if faults:
            shown += 1
            if shown <= DETAIL_LIMIT:
                print("FAIL %s" % label(entry))
                for fault in faults:
                    print("     %s" % fault)
        tally.check(label(entry), faults, shown=False)
    if shown > DETAIL_LIMIT:
        print("... and %d more failed" % (shown - DETAIL_LIMIT))
    sys.stdout.flush()
