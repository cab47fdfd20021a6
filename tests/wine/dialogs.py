#!/usr/bin/env python3
"""The dialogs for real: plughost.exe under Wine on an X display (run by run_wine_tests.py under
xvfb-run), driven with xdotool as a person would, photographed with ImageMagick's import.

- A document opened from an interlaced Paeth PNG saves with --dialog: the options dialog opens preset
  to Adam7 and Paeth, so OK alone saves it that way again (IHDR and the options written back say so).
- Accelerator keys (alt+n, alt+s) and Return choose no interlacing and sub; mouse clicks on the radio
  buttons and on OK choose Adam7 and average; Escape cancels: result -128 and no file.
- The about box comes up, is photographed and closes at a click.
- With Wine reporting Windows 3.1, the plug-in loads CTL3D32.DLL, registers, subclasses the dialog
  with 0xFFFF, unregisters and frees it, in that order (seen in Wine's relay trace), and the save
  comes out as it does on Windows 7, to which the prefix is then set back and where none of that
  happens.

A dialog or about box that Wine gave no display to come up on (plughost says so) is tried once
more; every other miss fails its check.

Chinese labels render only with LC_ALL=zh_CN.UTF-8 (the dialog's ANSI texts go through the code page).
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
# Run by run_wine_tests.py, which puts the test library on PYTHONPATH.
from harness.pngchunks import chunks, header  # noqa: E402
from harness.runner import parse_json_line  # noqa: E402
from harness.tally import Tally  # noqa: E402
from wineprefix import windows_path  # noqa: E402

CHINESE = {"LC_ALL": "zh_CN.UTF-8", "LANG": "zh_CN.UTF-8"}
RESULT_USER_CANCELLED = -128
# The options template's size in dialog units, and its controls' rectangles (x, y, width, height).
TEMPLATE_SIZE = (213, 180)
CONTROLS = {"ok": (142, 20, 50, 14), "adam7": (31, 47, 49, 12), "average": (31, 126, 78, 12)}
# The plug-in's module, and the 3-D control library's calls as the relay trace shows them.
RELAY_INCLUDE = "ctl3d32.*;kernel32.LoadLibraryA;kernel32.FreeLibrary"


class Desk:
    """The Wine prefix on the display, and the files of this run."""

    def __init__(self, args):
        self.prefix = args.prefix
        self.exe = os.path.join(args.windows, "plughost.exe")
        self.linux = os.path.join(args.linux, "plughost")
        self.artifacts = args.artifacts
        self.work = tempfile.mkdtemp(prefix="dialogs-", dir=os.path.dirname(self.prefix))
        self.env = dict(os.environ, WINEPREFIX=self.prefix, WINEDEBUG="-all", **CHINESE)

    def wine(self, args, extra=None, timeout=120):
        env = dict(self.env, **(extra or {}))
        return subprocess.run(["wine"] + args, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=timeout)

    def start(self, args, extra=None):
        """Starts plughost.exe; its output goes to files, so that a long trace cannot fill a pipe
        and stall it while the test waits for its window."""
        env = dict(self.env, **(extra or {}))
        self.runs = getattr(self, "runs", 0) + 1
        out = open(self.path("run%d.out" % self.runs), "w+b")
        err = open(self.path("run%d.err" % self.runs), "w+b")
        program = subprocess.Popen(["wine", self.exe] + args, env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=err)
        program.outputs = (out, err)
        return program

    def settle(self):
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=120)

    def path(self, name):
        return os.path.join(self.work, name)


def xdotool(*args, timeout=30):
    done = subprocess.run(["xdotool"] + list(args), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, timeout=timeout)
    return done.stdout.decode().split()


def find_window(how, what, program, timeout=30):
    """The first visible window found by name or class, once it is up; None when the program ends
    first or it never shows."""
    limit = time.time() + timeout
    while time.time() < limit:
        found = xdotool("search", "--onlyvisible", how, what)
        if found:
            time.sleep(0.3)  # let it paint before anything is photographed
            return found[0]
        if program.poll() is not None:
            return None
        time.sleep(0.2)
    return None


def geometry(window):
    words = xdotool("getwindowgeometry", window)
    size = words[words.index("Geometry:") + 1]
    width, height = size.split("x")
    return int(width), int(height)


def click(window, x, y):
    xdotool("mousemove", "--window", window, str(x), str(y), "click", "1")
    time.sleep(0.15)


def click_control(window, name):
    """A click in the middle of a control, placed by its template rectangle."""
    width, height = geometry(window)
    x, y, w, h = CONTROLS[name]
    click(window, int((x + w / 2) * width / TEMPLATE_SIZE[0]), int((y + h / 2) * height / TEMPLATE_SIZE[1]))


def keys(window, *names):
    for name in names:
        xdotool("key", "--window", window, name)
        time.sleep(0.15)


def screenshot(desk, name):
    target = os.path.join(desk.artifacts, name)
    subprocess.run(["import", "-window", "root", target], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=60)
    return target


def finish(program, timeout=60):
    """The status (None when it had to be killed), stdout and stderr of a started program."""
    try:
        status = program.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        program.kill()
        program.wait()
        status = None
    texts = []
    for stream in program.outputs:
        stream.seek(0)
        texts.append(stream.read())
        stream.close()
    return status, texts[0], texts[1]


def reopened(desk, path):
    """What the Linux build reads back from a saved file."""
    done = subprocess.run([desk.linux, "open", path, "--json"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=60)
    return parse_json_line(done.stdout)


def make_source(desk):
    """An interlaced PNG whose every row uses Paeth, made by the Linux build from a netpbm picture."""
    picture, source = desk.path("picture.ppm"), desk.path("adam7-paeth.png")
    width, height = 40, 24
    pixels = bytes((x * 5 + y * 9 + c * 70) % 256 for y in range(height) for x in range(width) for c in range(3))
    with open(picture, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (width, height) + pixels)
    subprocess.run([desk.linux, "save", picture, source, "--interlace", "adam7", "--filter", "paeth"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True, timeout=60)
    return source


# plughost's words when Wine gave the dialog nothing to come up on (the window's creation was
# aborted before WM_INITDIALOG). The display failed there, not the plug-in, and that one case is
# tried once more; any other way of not showing the dialog fails the check at once.
NO_DESKTOP = b"no display to show the options dialog on"
# The same for the about box, whose dialog procedure is the host's.
NO_ABOUT_BOX = b"the about box did not run"
# A relay trace's own lines ("0024:Call ...", "Ret hook ..."), left out of what a failure quotes.
TRACE_LINE = re.compile(r"^([0-9a-f]{4}:)?(Call|Ret|Starting) ")


def own_lines(err, count=6):
    """The last lines of stderr that plughost and Wine's error channel wrote, without the trace."""
    lines = [line for line in err.decode(errors="replace").splitlines() if line and not TRACE_LINE.match(line)]
    return " | ".join(lines[-count:]) or "(nothing but the trace)"


def save_with_dialog(desk, source, output, act, shot, extra=None):
    """Runs a save with --dialog, lets `act(window)` do what the user does, photographs the dialog
    first as `shot`; answers (faults, status, json line, stderr)."""
    for attempt in (1, 2):
        program = desk.start(["save", windows_path(source), windows_path(output), "--dialog", "--json"], extra)
        window = find_window("--name", "PNG", program)
        if window is not None:
            break
        status, out, err = finish(program)
        if attempt == 1 and status == 1 and NO_DESKTOP in err:
            wine_said = [line for line in err.decode(errors="replace").splitlines() if ":err:" in line][:1]
            print("     (the dialog got no desktop at the first try%s; trying once more)"
                  % "".join(": " + line.strip() for line in wine_said))
            desk.settle()
            continue
        return ["the options dialog never showed (status %s): %s" % (status, own_lines(err))], status, None, err
    screenshot(desk, shot)
    act(window)
    status, out, err = finish(program)
    faults = [] if status is not None else ["plughost.exe did not end after the dialog"]
    return faults, status, parse_json_line(out), err


def expect_saved(desk, output, status, line, interlace, filter_word, filter_code):
    faults = []
    if status != 0 or not line or line.get("result") != 0:
        return ["status %s, %r" % (status, line)]
    if (line.get("interlace"), line.get("filter")) != (["none", "adam7"][interlace], filter_word):
        faults.append("options written back: %s, %s" % (line.get("interlace"), line.get("filter")))
    with open(output, "rb") as f:
        data = f.read()
    # The interlace byte of a whole file's header only: a cut file has none to show.
    written = header(data).interlace if chunks(data) and header(data) else None
    if written != interlace:
        faults.append("IHDR interlace %r, wanted %d" % (written, interlace))
    back = reopened(desk, output)
    if not back or back.get("interlace") != interlace or back.get("filter") != filter_code:
        faults.append("read back as %r" % back)
    return faults


def relay_calls(trace):
    """The relay trace's calls and returns of the 3-D library and of LoadLibraryA / FreeLibrary."""
    calls = []
    for line in trace.decode(errors="replace").splitlines():
        m = re.search(r"\b(Call|Ret)\s+(ctl3d32|KERNEL32)\.(\w+)\((.*?)\)(?: retval=([0-9a-f]+))?", line)
        if m:
            calls.append((m.group(1), m.group(3), m.group(4), m.group(5)))
    return calls


def ctl3d_faults(calls):
    """The order the plug-in must keep: load, register(module), subclass(dialog, ffff), unregister(module),
    free(the library loaded)."""
    plugin = library = None
    sequence = []
    for kind, name, arguments, retval in calls:
        if kind == "Ret" and name == "LoadLibraryA":
            sequence.append(("loaded", retval))
        elif kind == "Call" and name == "LoadLibraryA":
            sequence.append(("load", arguments))
        elif kind == "Call" and name.startswith("Ctl3d"):
            sequence.append((name, arguments))
        elif kind == "Call" and name == "FreeLibrary":
            sequence.append(("free", arguments))
    faults = []
    for i, (what, detail) in enumerate(sequence):
        if what == "load" and "pngformat.dll" in detail.lower() and i + 1 < len(sequence):
            plugin = sequence[i + 1][1]
        if what == "load" and '"CTL3D32.DLL"' in detail and i + 1 < len(sequence):
            library = sequence[i + 1][1]
    if plugin is None or library is None:
        return ["the trace shows no load of %s" % ("pngformat.dll" if plugin is None else "CTL3D32.DLL")], sequence
    ours = [(w, d) for w, d in sequence if w.startswith("Ctl3d") or (w == "free" and d == library)]
    names = [w for w, _ in ours]
    if names != ["Ctl3dRegister", "Ctl3dSubclassDlgEx", "Ctl3dUnregister", "free"]:
        faults.append("calls in the order %s" % names)
        return faults, sequence
    if ours[0][1] != plugin or ours[2][1] != plugin:
        faults.append("registered with %s and unregistered with %s, the plug-in is %s" % (ours[0][1], ours[2][1], plugin))
    if not ours[1][1].endswith(",0000ffff"):
        faults.append("subclassed with (%s)" % ours[1][1])
    return faults, sequence


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--linux", required=True)
    parser.add_argument("--windows", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--report", required=True)
    args = parser.parse_args()
    desk = Desk(args)
    tally = Tally("dialogs")
    source = make_source(desk)
    before = reopened(desk, source)
    if not before or before.get("interlace") != 1 or before.get("filter") != 4:
        tally.check("the interlaced Paeth file to start from", ["it reads as %r" % before])

    # OK alone: the dialog came up with the document's options.
    preset = desk.path("preset.png")
    faults, status, line, _ = save_with_dialog(
        desk, source, preset, lambda w: (click(w, 8, 8), keys(w, "Return")), "options-dialog-preset.png")
    if not faults:
        faults = expect_saved(desk, preset, status, line, 1, "paeth", 4)
    tally.check("the options dialog opens preset to Adam7 and Paeth; OK saves them", faults)

    # The dialog's accelerators.
    keyed = desk.path("keys.png")

    def by_keys(w):
        click(w, 8, 8)
        keys(w, "alt+n", "alt+s")
        screenshot(desk, "options-dialog-none-sub.png")
        keys(w, "Return")
    faults, status, line, _ = save_with_dialog(desk, source, keyed, by_keys, "options-dialog-before-keys.png")
    if not faults:
        faults = expect_saved(desk, keyed, status, line, 0, "sub", 1)
    tally.check("alt+n, alt+s and Return save with no interlacing and sub", faults)

    # The mouse: two radio buttons, then the OK button.
    clicked = desk.path("clicks.png")

    def by_mouse(w):
        click_control(w, "average")
        click_control(w, "adam7")
        click_control(w, "ok")
    faults, status, line, _ = save_with_dialog(desk, desk.path("keys.png"), clicked, by_mouse,
                                               "options-dialog-from-none-sub.png")
    if not faults:
        faults = expect_saved(desk, clicked, status, line, 1, "average", 3)
    tally.check("clicks on Adam7, average and OK save them", faults)

    # Escape cancels: the user's cancel, and no file.
    cancelled = desk.path("cancelled.png")
    faults, status, line, err = save_with_dialog(
        desk, source, cancelled, lambda w: (click(w, 8, 8), keys(w, "alt+n", "Escape")), "options-dialog-cancel.png")
    if not faults:
        if status != 1 or not line or line.get("result") != RESULT_USER_CANCELLED:
            faults.append("status %s, %r" % (status, line))
        if os.path.exists(cancelled):
            faults.append("a cancelled save left a file")
    tally.check("Escape cancels the save with result -128 and leaves no file", faults)

    # The about box.
    for attempt in (1, 2):
        program = desk.start(["about"])
        window = find_window("--class", "plughost", program)
        faults = []
        if window is None:
            faults.append("the about box never showed")
        else:
            screenshot(desk, "about-box.png")
            click(window, 20, 20)
        status, out, err = finish(program)
        # As with the options dialog: only a box that got no display is tried once more.
        if window is None and attempt == 1 and NO_ABOUT_BOX in err:
            print("     (the about box got no display at the first try; trying once more)")
            desk.settle()
            continue
        break
    if b"the about box ran" not in err or not out.startswith("PNG 文件句柄".encode()) or status != 0:
        faults.append("status %s: %r %r" % (status, out, err[-200:]))
    tally.check("the about box comes up and closes at a click", faults)
    desk.settle()

    # Windows 3.1: the 3-D control library, and the same outcome.
    done = desk.wine(["reg", "add", "HKCU\\Software\\Wine\\Debug", "/v", "RelayInclude", "/t", "REG_SZ",
                      "/d", RELAY_INCLUDE, "/f"])
    for version in ("win31", "win7"):
        desk.settle()
        done = desk.wine(["winecfg", "/v", version])
        desk.settle()
        if done.returncode != 0:
            tally.check("Wine set to %s" % version, ["winecfg answered %d" % done.returncode])
            continue
        output = desk.path("%s.png" % version)
        faults, status, line, err = save_with_dialog(
            desk, source, output, lambda w: (click(w, 8, 8), keys(w, "Return")), "options-dialog-%s.png" % version,
            extra={"WINEDEBUG": "+relay"})
        if not faults:
            faults = expect_saved(desk, output, status, line, 1, "paeth", 4)
            with open(output, "rb") as a, open(preset, "rb") as b:
                if a.read() != b.read():
                    faults.append("the file differs from the one saved before")
        calls = relay_calls(err)
        if version == "win31":
            found, sequence = ctl3d_faults(calls)
            faults += found
            with open(os.path.join(desk.artifacts, "ctl3d-relay-win31.txt"), "w") as f:
                f.write("\n".join("%s %s" % step for step in sequence) + "\n")
            tally.check("on Windows 3.1 the 3-D library is loaded, registered, subclasses the dialog, "
                        "is unregistered and freed; the save is the same", faults)
        else:
            if any(name.startswith("Ctl3d") or '"CTL3D32.DLL"' in arguments for _, name, arguments, _ in calls):
                faults.append("the 3-D library was used on Windows 7")
            if not any(name == "LoadLibraryA" for _, name, _, _ in calls):
                faults.append("no relay trace: the check would prove nothing")
            tally.check("back on Windows 7 the 3-D library is left alone", faults)
    desk.settle()

    with open(args.report, "w") as f:
        f.write("passed %d\nfailed %d\nskipped %d\n" % (tally.passed, tally.failed, tally.skipped))
    return tally.end()


if __name__ == "__main__":
    sys.exit(main())
