#!/usr/bin/env python3
"""The Windows product as one zip with a versioned name: pngformat.dll for the image editor's
plug-ins folder, plughost.exe with the PLUGIN.dll it needs, the licences and a short text saying
where each file goes. The version is the plug-in's, from its resource script's version block.

Usage: make_dist.py --windows BINDIR --out DIR   (prints the zip's path)
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

STRIP = "i686-w64-mingw32-strip"
SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

WHERE = """Tessary PNG format plug-in {version}, for Windows (32-bit x86)

pngformat.dll        The plug-in. Put it in the Tessary image editor's plug-ins folder and start
                     the editor again: it then opens and saves PNG files.
plughost.exe         A command-line tool that runs the plug-in without the editor: it opens PNG
PLUGIN.dll           files through it, saves pictures as PNG and tells what is in a PNG file. Keep
                     the three .dll and .exe files together in one folder of their own (plughost.exe
                     loads PLUGIN.dll and pngformat.dll from beside itself), and run
                     "plughost.exe --help" there.
LICENSE-zlib-ng.md   The licence of zlib-ng, the compression library built into pngformat.dll.
{project_licence}"""


def plugin_version():
    with open(os.path.join(SOURCE, "resources", "pngformat.rc"), encoding="utf-8") as f:
        found = re.search(r'VALUE "FileVersion", "([^"]+)"', f.read())
    if not found:
        sys.exit("make_dist: no FileVersion in resources/pngformat.rc")
    return found.group(1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--windows", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    version = plugin_version()
    stem = "tessary-png-%s-win32" % version
    files = [(os.path.join(args.windows, name), name) for name in ("pngformat.dll", "plughost.exe", "PLUGIN.dll")]
    files.append((os.path.join(SOURCE, "third_party", "zlib-ng", "LICENSE.md"), "LICENSE-zlib-ng.md"))
    # The project's own licence goes in beside zlib-ng's once the repository carries one.
    project_licence = ""
    for name in ("LICENSE", "LICENSE.md", "LICENCE", "COPYING"):
        if os.path.exists(os.path.join(SOURCE, name)):
            files.append((os.path.join(SOURCE, name), name))
            project_licence = "%-20s The licence of the plug-in and of plughost.\n" % name
            break
    for path, _ in files:
        if not os.path.exists(path):
            sys.exit("make_dist: %s is missing (make win32 builds it)" % path)
    os.makedirs(args.out, exist_ok=True)
    target = os.path.join(args.out, stem + ".zip")
    partial = target + ".part"
    # Fixed times and modes: the same build gives the same zip.
    with zipfile.ZipFile(partial, "w", zipfile.ZIP_DEFLATED) as z:
        def add(name, data):
            info = zipfile.ZipInfo("%s/%s" % (stem, name), date_time=(2020, 1, 1, 0, 0, 0))
            info.external_attr = 0o644 << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, data)
        scratch = tempfile.mkdtemp(prefix="dist-")
        try:
            for path, name in files:
                # The build's debugging information stays out of the product (a tenth of the size).
                if name.endswith((".dll", ".exe")):
                    stripped = os.path.join(scratch, name)
                    subprocess.run([STRIP, "--strip-debug", "-o", stripped, path], check=True)
                    path = stripped
                with open(path, "rb") as f:
                    add(name, f.read())
        finally:
            shutil.rmtree(scratch, ignore_errors=True)
        text = WHERE.format(version=version, project_licence=project_licence)
        add("README.txt", text.replace("\n", "\r\n").encode())
    os.replace(partial, target)
    print(target)


if __name__ == "__main__":
    main()
