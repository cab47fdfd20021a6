"""The hardening of the ELF files built here (the plug-in module, the host library, the window
system's stand-in and plughost): full RELRO (a GNU_RELRO segment and every symbol bound at load),
stack canaries (a reference to __stack_chk_fail), and in the optimised trees the C library's
checked forms (at least one __*_chk import) where a file calls the functions they replace."""

import argparse
import re
import subprocess
import sys

from harness.tally import Tally


def readelf(args, path):
    return subprocess.run(["readelf", "-W"] + args + [path], stdout=subprocess.PIPE, check=True).stdout.decode()


def check(path, fortified):
    faults = []
    segments = readelf(["--segments"], path)
    if not re.search(r"^\s*GNU_RELRO\s", segments, re.M):
        faults.append("no GNU_RELRO segment: the relocations stay writable")
    dynamic = readelf(["--dynamic"], path)
    bind_now = re.search(r"\(FLAGS\)\s.*\bBIND_NOW\b", dynamic) or re.search(r"\(FLAGS_1\)\s.*\bNOW\b", dynamic)
    if not bind_now:
        faults.append("not bound at load (no BIND_NOW): the GOT stays writable for lazy binding")
    symbols = readelf(["--dyn-syms"], path)
    undefined = set()
    for line in symbols.splitlines():
        parts = line.split()
        # Num: Value Size Type Bind Vis Ndx Name
        if len(parts) >= 8 and parts[6] == "UND":
            undefined.add(parts[7].split("@")[0])
    if "__stack_chk_fail" not in undefined:
        faults.append("no __stack_chk_fail reference: built without the stack protector")
    if fortified is not None:
        checked = sorted(n for n in undefined if re.match(r"^__\w+_chk$", n) and n != "__stack_chk_fail")
        if fortified and not checked:
            faults.append("no checked C library form (__*_chk) imported: built without _FORTIFY_SOURCE")
    return faults


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--fortified", nargs="*", default=[],
                        help="files that must import a checked form (the optimised trees' callers of printf and the like)")
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    tally = Tally("hardening")
    for path in args.files + args.fortified:
        tally.check(path, check(path, True if path in args.fortified else None))
    return tally.end()


if __name__ == "__main__":
    sys.exit(main())
