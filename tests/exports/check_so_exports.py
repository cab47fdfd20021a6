"""The plug-in module's dynamic symbols: it defines ENTRYPOINT1 and nothing else, carries its own
compression library inside (zlib-ng's native names are in its symbol table, none of them exported),
and neither needs the system zlib nor imports any of its names, so that a host process that loads
the system zlib as well can never mix the two. Every function a host or the system enters the module
by (the export, the library's attach routine and the dialog procedure it hands to the window system)
realigns the stack first, for callers that keep less than 16 bytes."""

import re
import subprocess
import sys

from harness.realign import realigns, symbol_addresses
from harness.tally import Tally

DOORS = ("ENTRYPOINT1", "AttachLibrary", "OptionsDialogProc")

ZLIB_NAME = re.compile(r"^(zng_|zlibng_|z_|inflate|deflate|crc32|adler32|compress|uncompress|zlibVersion|gz|"
                       r"get_crc_table|zError|functable|cpu_check_features)")


def symbols(args, path):
    out = subprocess.run(["nm"] + args + [path], stdout=subprocess.PIPE, check=True).stdout.decode()
    found = []
    for line in out.splitlines():
        parts = line.split()
        if len(parts) >= 2:
            found.append((parts[-2], parts[-1].split("@")[0]))
    return found


def main():
    path = sys.argv[1]
    faults = []
    defined = sorted(name for kind, name in symbols(["-D", "--defined-only"], path))
    if defined != ["ENTRYPOINT1"]:
        faults.append("exported: %s (only ENTRYPOINT1 may be)" % defined[:20])
    imported = sorted(name for kind, name in symbols(["-D", "--undefined-only"], path) if ZLIB_NAME.match(name))
    if imported:
        faults.append("imports compression names from elsewhere: %s" % imported[:20])
    needed = subprocess.run(["readelf", "-d", path], stdout=subprocess.PIPE, check=True).stdout.decode()
    if re.search(r"NEEDED.*\[libz(-ng)?\.so", needed):
        faults.append("needs a shared zlib: %s" % re.findall(r"\[(libz[^\]]*)\]", needed))
    inside = {name for kind, name in symbols([], path)}
    for name in ("zng_inflate", "zng_deflate", "zng_crc32"):
        if name not in inside:
            faults.append("%s is not linked into the module" % name)
    found = symbol_addresses("nm", path, DOORS)
    for name in DOORS:
        if name not in found:
            faults.append("%s is not in the module's symbol table" % name)
            continue
        ok, lines = realigns("objdump", path, found[name])
        if not ok:
            faults.append("%s does not realign its stack before it calls on: %s" % (name, "; ".join(lines[:8])))
    tally = Tally("exports")
    tally.check("%s exports only ENTRYPOINT1, carries zlib-ng inside and realigns at %s" % (path, ", ".join(DOORS)),
                faults)
    return tally.end()


if __name__ == "__main__":
    sys.exit(main())
