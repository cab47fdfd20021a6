"""The Windows zip (make dist) under Wine: it holds what its README.txt says, and plughost.exe,
unpacked, opens a PNG with the PLUGIN.dll and pngformat.dll beside it, giving the picture the Linux
build gives."""

import os
import shutil
import subprocess
import zipfile

from harness.files import read
from wineprefix import windows_path

CONTENTS = {"pngformat.dll", "plughost.exe", "PLUGIN.dll", "LICENSE-zlib-ng.md", "README.txt"}


def run_dist(tally, prefix, archive, linux_plughost, picture, work):
    folder = os.path.join(work, "dist")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    faults = []
    with zipfile.ZipFile(archive) as z:
        names = z.namelist()
        z.extractall(folder)
    stem = os.path.basename(archive)[:-len(".zip")]
    inside = {n.split("/", 1)[1] for n in names if n.startswith(stem + "/")}
    # A project licence joins them once the repository carries one.
    if len(inside) != len(names) or not CONTENTS <= inside or len(inside - CONTENTS) > 1:
        faults.append("the zip holds %r" % names)
    unpacked = os.path.join(folder, stem)
    text = read(os.path.join(unpacked, "README.txt")).decode(errors="replace") if "README.txt" in inside else ""
    for name in inside - {"README.txt"}:
        if name not in text:
            faults.append("README.txt does not say where %s goes" % name)
    tally.check("dist: the zip's files and what it says of them", faults)

    faults = []
    exe = os.path.join(unpacked, "plughost.exe")
    made = os.path.join(unpacked, "picture.ppm")
    done = prefix.run([exe, "open", windows_path(picture), "-o", windows_path(made)])
    expected = os.path.join(work, "dist-linux.ppm")
    subprocess.run([linux_plughost, "open", picture, "-o", expected], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    if done.returncode != 0 or not os.path.exists(made) or read(made) != read(expected):
        faults.append("status %d: %r" % (done.returncode, done.stderr[-300:]))
    tally.check("dist: the unpacked plughost.exe opens a PNG from its own folder", faults)
