"""What PLUGIN.dll exports: the support functions the plug-in imports, by exactly the names of
host/PLUGIN.def (undecorated, AboutDlgProc without its @16), and besides them only the host core's
C++ functions (namespace plughost) that plughost.exe calls."""

import os
import re
import shutil
import subprocess

OBJDUMP = "i686-w64-mingw32-objdump"


def def_file_names(def_path):
    names = []
    with open(def_path) as f:
        in_exports = False
        for line in f:
            line = line.split(";")[0].strip()
            if line == "EXPORTS":
                in_exports = True
            elif in_exports and line:
                names.append(line.split("@")[0])
    return names


def dll_exports(dll):
    text = subprocess.run([OBJDUMP, "-p", dll], stdout=subprocess.PIPE, check=True).stdout.decode()
    table = text.split("[Ordinal/Name Pointer] Table", 1)[-1]
    return re.findall(r"^\s*\[\s*\d+\]\s+(\S+)$", table, flags=re.M)


def check_exports(tally, dll, def_path):
    if shutil.which(OBJDUMP) is None:
        tally.skip("PLUGIN.dll's exports", "%s is not installed" % OBJDUMP)
        return
    exported = dll_exports(dll)
    wanted = def_file_names(def_path)
    plain = [n for n in exported if not n.startswith("_Z")]
    faults = []
    if sorted(plain) != sorted(wanted):
        faults.append("undecorated exports %s; the plug-in imports %s" % (sorted(plain), sorted(wanted)))
    stray = [n for n in exported if n.startswith("_Z") and not n.startswith("_ZN8plughost")]
    if stray:
        faults.append("C++ exports outside the host core: %s" % stray[:5])
    tally.check("PLUGIN.dll exports the plug-in's imports by name and the host core", faults)
