#!/usr/bin/env python3
"""A bounded stress of plughost.exe under Wine, run by hand (never by make test): one small command
run many times at once in one fresh prefix, by nice'd processes kept on a few cores beside nice'd
busy loops, so that those cores are as crowded as a whole machine at a load of 40 to 100 while the
rest of the machine is left alone. Every run whose status or standard output is not the expected
one, or whose standard error carries a message of Wine's own, is a failure; the counts, per
thousand runs, are printed at the end.

Usage: stress.py --windows build-win32/bin [--workload open-refused|save-quirks] [--runs 1000]
                 [--workers 8] [--busy 4] [--cpus 13,14] [--seconds 480]
Exit status: 0 no failure, 1 some, 77 SKIPPED (Wine cannot run here).
"""

import argparse
import collections
import os
import random
import subprocess
import sys
import threading
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLE = os.path.join(os.path.dirname(os.path.dirname(HERE)), "samples", "sample.png")

from wineprefix import Prefix, WineUnavailable, can_start_programs, windows_path  # noqa: E402


# What each workload runs (with {n}, the run's number, in the paths of its outputs), the status it
# must end with, and what its standard output must start with.
def workloads(inputs, outputs):
    refused = os.path.join(inputs, "refused.png")
    with open(refused, "wb") as f:
        f.write(b"not a PNG file at all")
    return {
        # A file refused at its header: the shortest run there is.
        "open-refused": (["open", windows_path(refused), "--json"], 1, b'{"result":-30501'),
        # A save through a host with a shifted stack and short reads and writes.
        "save-quirks": (["save", windows_path(SAMPLE), windows_path(os.path.join(outputs, "out{n}.png")), "--json",
                         "--stack-shift", "4", "--short-reads", "1", "--short-writes", "3"], 0, b'{"result":0'),
    }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--windows", required=True, help="the Windows build's bin folder")
    parser.add_argument("--workload", default="open-refused", choices=["open-refused", "save-quirks"])
    parser.add_argument("--runs", type=int, default=1000)
    parser.add_argument("--workers", type=int, default=8, help="Wine programs at once")
    parser.add_argument("--busy", type=int, default=4, help="busy loops beside them")
    parser.add_argument("--cpus", help="the cores all of them are kept on (taskset -c), e.g. 13,14")
    parser.add_argument("--seconds", type=int, default=480, help="the burst ends after this, runs or not")
    parser.add_argument("--gap", type=float, default=0.0,
                        help="up to this many seconds (at random) between one worker's runs, as the Linux "
                             "side's runs leave between the parity runs, so that the prefix idles now and then")
    parser.add_argument("--keeper", action="store_true",
                        help="keep one Windows program running meanwhile, which starts the services itself")
    args = parser.parse_args()
    exe = os.path.join(os.path.abspath(args.windows), "plughost.exe")
    pin = ["taskset", "-c", args.cpus] if args.cpus else []
    try:
        prefix = Prefix()
    except WineUnavailable as e:
        print("stress: SKIPPED: %s" % e)
        return 77
    busy = []
    with prefix:
        try:
            prefix.boot()
            can_start_programs(prefix, exe)
        except WineUnavailable as e:
            print("stress: SKIPPED: %s" % e)
            return 77
        inputs, outputs = os.path.join(prefix.folder, "inputs"), os.path.join(prefix.folder, "outputs")
        os.makedirs(inputs)
        os.makedirs(outputs)
        command, status, output = workloads(inputs, outputs)[args.workload]
        busy = [subprocess.Popen(pin + ["nice", "-n", "19", sys.executable, "-c", "while True: pass"])
                for _ in range(args.busy)]
        lock = threading.Lock()
        counts = collections.Counter()
        failures = []
        taken = [0]
        longest = [0.0]
        stop = time.time() + args.seconds

        def work():
            while True:
                if args.gap:
                    time.sleep(random.uniform(0, args.gap))
                with lock:
                    if taken[0] >= args.runs or time.time() > stop:
                        return
                    taken[0] += 1
                    n = taken[0]
                started = time.time()
                run_args = [a.replace("{n}", str(n)) for a in command]
                try:
                    done = subprocess.run(pin + ["nice", "-n", "19", "wine", exe] + run_args, env=prefix.environment(),
                                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                          timeout=120)
                    code, out, err = done.returncode, done.stdout, done.stderr.decode(errors="replace")
                except subprocess.TimeoutExpired as e:
                    code, out, err = "timeout", b"", (e.stderr or b"").decode(errors="replace")
                took = time.time() - started
                for a in run_args:  # this run's outputs go, so that the folder stays small
                    unix = a[2:].replace("\\", "/")
                    if a.startswith("Z:") and unix.startswith(outputs + "/") and os.path.exists(unix):
                        os.remove(unix)
                kinds = []
                if "wine client error" in err:
                    kinds.append("wine client error")
                if "err:" in err or "wine:" in err:
                    kinds.append("a message of Wine's")
                if len([line for line in err.splitlines() if line.strip()]) > 1:
                    kinds.append("more than one line on stderr")
                if code != status:
                    kinds.append("status %s" % code)
                elif not out.startswith(output):
                    kinds.append("other output")
                with lock:
                    counts["runs"] += 1
                    longest[0] = max(longest[0], took)
                    if took > 5:
                        counts["longer than 5 s"] += 1
                    for kind in kinds:
                        counts[kind] += 1
                    if kinds:
                        failures.append(n)
                        print("run %d: %s: %s" % (n, ", ".join(kinds), err.strip()[-400:]), flush=True)

        begun = time.time()
        threads = [threading.Thread(target=work) for _ in range(args.workers)]
        keeper = prefix.keep_services(os.path.join(prefix.folder, "services.log")) if args.keeper else None
        try:
            for t in threads:
                t.start()
            for t in threads:
                t.join()
        finally:
            for b in busy:
                b.kill()
                b.wait()
            if keeper is not None:
                keeper.end()
                if keeper.said().strip():
                    print("stress: the services wrote: %s" % keeper.said().strip()[-2000:])
        prefix.settle()
        took = time.time() - begun
        runs = counts.pop("runs", 0)
        print("stress: %s%s: %d runs in %.0f s, %d workers (gaps up to %.1f s) and %d busy loops%s; "
              "%d failed (%.2f per 1000)%s; longest run %.1f s; load average at the end %.1f" % (
                  args.workload, " with a keeper" if args.keeper else "", runs, took, args.workers, args.gap,
                  args.busy, " on cores " + args.cpus if args.cpus else "", len(failures),
                  1000.0 * len(failures) / max(runs, 1), "".join("; %s: %d" % kv for kv in sorted(counts.items())),
                  longest[0], os.getloadavg()[0]))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
