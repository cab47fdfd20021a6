#!/usr/bin/env python3
"""`plughost save --dialog` on Linux, where the window-system stand-in runs the plug-in's options
dialog: the user's steps come from --dialog-script or from the keys of a person at the terminal;
with neither, the dialog is cancelled and plughost says why. Each case checks the exit status, the JSON line
(the options the plug-in wrote back), the saved file's IHDR interlace byte and what the file reads
back as.

Usage: PYTHONPATH=testing check_dialog_commands.py PLUGHOST
"""

import fcntl
import json
import os
import pty
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import time

from harness.files import ppm, read, write
from harness.pngchunks import header
from harness.tally import Tally

RESULT_USER_CANCELLED = -128
EXIT_PLUGIN_FAILED, EXIT_USAGE = 1, 2


def make_sources(plughost, folder):
    """A picture of the host's own format, and from it an interlaced PNG whose rows all use Paeth."""
    picture, paeth = os.path.join(folder, "picture.ppm"), os.path.join(folder, "adam7-paeth.png")
    width, height = 21, 13
    pixels = bytes((x * 7 + y * 13 + c * 80) % 256 for y in range(height) for x in range(width) for c in range(3))
    write(picture, ppm(width, height, pixels))
    subprocess.run([plughost, "save", picture, paeth, "--interlace", "adam7", "--filter", "paeth"], check=True,
                   stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    return picture, paeth


def ihdr_interlace(path):
    found = header(read(path))
    return found.interlace if found else None


def reopened(plughost, path):
    done = subprocess.run([plughost, "open", path, "--json"], stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
    return json.loads(done.stdout)


def json_line(text):
    lines = [l for l in text.decode(errors="replace").splitlines() if l.startswith("{")]
    return json.loads(lines[-1]) if lines else None


def run_with_keys(command, keys, columns=80):
    """Runs the command with a pseudo-terminal `columns` wide as its standard input and output, typing
    `keys` one at a time once the dialog's screen is up; answers (status, everything it printed)."""
    pid, master = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
        os.execv(command[0], command)
    seen = b""

    def read_for(seconds, until=None):
        nonlocal seen
        limit = time.time() + seconds
        while time.time() < limit:
            ready, _, _ = select.select([master], [], [], 0.05)
            if ready:
                try:
                    chunk = os.read(master, 4096)
                except OSError:
                    return False
                if not chunk:
                    return False
                seen += chunk
                if until is not None and seen.count(until) >= until_count[0]:
                    return True
        return True

    until_count = [1]
    for i, key in enumerate(keys):
        until_count[0] = i + 1
        read_for(10, until=b"Cancel >")  # the screen (drawn anew after every key) is waiting
        os.write(master, key)
    read_for(10)
    _, status = os.waitpid(pid, 0)
    os.close(master)
    return os.waitstatus_to_exitcode(status), seen


def expect(plughost, status, line, output, want):
    """`want`: (interlace word, filter word, interlace, filter code), or None for a cancel."""
    faults = []
    if want is None:
        if status != EXIT_PLUGIN_FAILED or not line or line.get("result") != RESULT_USER_CANCELLED:
            faults.append("status %d, %r: not the user's cancel" % (status, line))
        if os.path.exists(output):
            faults.append("a cancelled save left a file")
        return faults
    if status != 0 or not line or line.get("result") != 0:
        return ["status %d, %r" % (status, line)]
    if (line["interlace"], line["filter"]) != want[:2]:
        faults.append("written back %s, %s; wanted %s, %s" % ((line["interlace"], line["filter"]) + want[:2]))
    if ihdr_interlace(output) != want[2]:
        faults.append("IHDR interlace %r" % ihdr_interlace(output))
    back = reopened(plughost, output)
    if (back.get("interlace"), back.get("filter")) != want[2:]:
        faults.append("reads back as interlace %s, filter %s" % (back.get("interlace"), back.get("filter")))
    return faults


def main():
    plughost = os.path.abspath(sys.argv[1])
    folder = tempfile.mkdtemp(prefix="dialog-commands-")
    picture, paeth = make_sources(plughost, folder)
    checks = Tally("dialog commands")
    ADAM7_PAETH, NONE_NONE = ("adam7", "paeth", 1, 4), ("none", "none", 0, 0)

    # The script: (label, source, script, expected options or None for a cancel).
    scripted = [
        ("OK alone keeps the options the file was read with", paeth, "ok", ADAM7_PAETH),
        ("clicks on no interlacing and sub, then OK", paeth, "click 8001; click 8011; ok", ("none", "sub", 0, 1)),
        ("clicks on Adam7 and Paeth for a picture that had no options", picture, "click 8002; click 8014; press OK",
         ADAM7_PAETH),
        # A picture with no stored options comes with plughost's defaults for one.
        ("a netpbm picture opens with no interlacing and the adaptive filter", picture, "ok",
         ("none", "adaptive", 0, None)),
        ("clicks on no filter for a netpbm picture", picture, "click 8010; ok", NONE_NONE),
        ("adaptive", picture, "click 8015; ok", ("none", "adaptive", 0, None)),
        ("Cancel after clicks", paeth, "click 8001; click 8010; cancel", None),
        ("a script that stops before OK or Cancel", paeth, "click 8001", None),
    ]
    for i, (label, source, script, want) in enumerate(scripted):
        output = os.path.join(folder, "scripted%d.png" % i)
        done = subprocess.run([plughost, "save", source, output, "--dialog", "--json", "--dialog-script", script],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
        line = json_line(done.stdout)
        if want is not None and want[3] is None:
            # An adaptive save reads back as whichever filter the rows used; only the options matter.
            faults = [] if done.returncode == 0 and line and (line["interlace"], line["filter"]) == want[:2] \
                else ["status %d, %r" % (done.returncode, line)]
        else:
            faults = expect(plughost, done.returncode, line, output, want)
        checks.check("script: " + label, faults)

    # Not a script: a usage error before anything is loaded.
    output = os.path.join(folder, "bad.png")
    done = subprocess.run([plughost, "save", paeth, output, "--dialog", "--dialog-script", "click 8002; wave"],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
    checks.check("a script that is not one is a usage error", [] if done.returncode == EXIT_USAGE and
                 b"not a dialog step" in done.stderr and not os.path.exists(output) else
                 ["status %d: %r" % (done.returncode, done.stderr)])

    # No script, standard input not a terminal: nobody can answer, so the dialog is cancelled and
    # plughost says why.
    output = os.path.join(folder, "at-once.png")
    done = subprocess.run([plughost, "save", paeth, output, "--dialog", "--json"], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
    faults = expect(plughost, done.returncode, json_line(done.stdout), output, None)
    if b"plughost: %s: no terminal to show the options dialog on" % output.encode() not in done.stderr:
        faults.append("stderr does not say why: %r" % done.stderr)
    checks.check("without a terminal or a script the dialog is cancelled, and stderr says so", faults)

    # A person at a terminal: the dialog's accelerators, Return, Escape and q.
    typed = [
        ("Return alone", [b"\r"], ADAM7_PAETH),
        ("n, u, Return", [b"n", b"u", b"\r"], ("none", "up", 0, 2)),
        ("an arrow key is not Escape; N, V in capitals, Return", [b"\x1b[A", b"N", b"V", b"\r"], ("none", "average", 0, 3)),
        ("keys that are no accelerator are passed over", [b"x", b"a", b"o", b"\r"], ("adam7", "none", 1, 0)),
        ("right arrow, Tab, left arrow, Return", [b"\x1b[C", b"\t", b"\x1b[D", b"\r"], ("none", "average", 0, 3)),
        ("down arrow, left twice, Return", [b"\x1b[B", b"\x1b[D", b"\x1b[D", b"\r"], ("adam7", "up", 1, 2)),
        ("Escape", [b"n", b"\x1b"], None),
        ("q", [b"s", b"q"], None),
    ]
    for i, (label, keys, want) in enumerate(typed):
        output = os.path.join(folder, "typed%d.png" % i)
        status, seen = run_with_keys([plughost, "save", paeth, output, "--dialog", "--json"], keys)
        faults = expect(plughost, status, json_line(seen), output, want)
        if b"(*) Adam7 [a]" not in seen or b"(*) Paeth [p]" not in seen:
            faults.append("the screen did not show Adam7 and Paeth checked at first: %r" % seen[:400])
        if b"PNG options for " + output.encode() not in seen:
            faults.append("the screen does not name the file: %r" % seen[:200])
        checks.check("terminal: " + label, faults)

    # Each screen is redrawn over the last one at any width: the cursor goes up as many lines as the
    # screen before had, and no line is wider than the terminal (so none wraps into an extra line).
    for columns in (80, 40, 132):
        output = os.path.join(folder, "width%d.png" % columns)
        status, seen = run_with_keys([plughost, "save", paeth, output, "--dialog", "--json"],
                                     [b"x", b"n", b"\t", b"u", b"\r"], columns)
        faults = expect(plughost, status, json_line(seen), output, ("none", "up", 0, 2))
        text = seen.decode(errors="replace").replace("\r\n", "\n")
        start = text.find("PNG options")
        screens = re.split(r"\r(?:\x1b\[(\d+)A)?\x1b\[J", text[start:text.rfind("Cancel >") + 8])
        drawn, ups = screens[0::2], screens[1::2]
        if len(drawn) != 5:
            faults.append("%d screens for 5 keys" % len(drawn))
        for before, up in zip(drawn, ups):
            if int(up or 0) != before.count("\n"):
                faults.append("went up %s lines over a screen of %d" % (up, before.count("\n") + 1))
        for screen in drawn:
            for line in screen.split("\n"):
                if len(line) >= columns:
                    faults.append("a line of %d characters at %d columns: %r" % (len(line), columns, line))
        checks.check("terminal: the screen redraws in place at %d columns" % columns, faults)

    shutil.rmtree(folder, ignore_errors=True)
    return checks.end()


if __name__ == "__main__":
    sys.exit(main())
