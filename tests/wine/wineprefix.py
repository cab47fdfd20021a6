"""A private Wine for the tests: a fresh prefix in a temporary folder, programs run in it with or
without a display, and its end, after which no wineserver of ours is left running.

Wine keeps a server process per prefix; a server left behind would hold the caller's output open
and stall a captured run, so every prefix is closed with `wineserver -k` and then removed.
"""

import os
import select
import shutil
import subprocess
import tempfile
import time


class WineUnavailable(Exception):
    """Wine is not installed here, or cannot start a Windows program: its tests cannot run."""


def windows_path(path):
    """The path under Wine's drive Z:, which maps the whole Linux file system."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Prefix:
    def __init__(self, keep=False):
        for tool in ("wine", "wineserver", "wineboot"):
            if shutil.which(tool) is None:
                raise WineUnavailable("%s is not installed" % tool)
        self.folder = tempfile.mkdtemp(prefix="png-wine-")
        self.keep = keep
        self.env = dict(os.environ)
        self.env.update({"WINEPREFIX": os.path.join(self.folder, "prefix"), "WINEDEBUG": "-all",
                         "WINEDLLOVERRIDES": "mscoree,mshtml="})  # no .NET or HTML engine installers
        self.env.pop("DISPLAY", None)  # headless unless a run says otherwise
        self.env.pop("WAYLAND_DISPLAY", None)

    def boot(self, timeout=180):
        """Creates the prefix; raises WineUnavailable when Wine cannot even do that."""
        try:
            done = subprocess.run(["wineboot", "--init"], env=self.env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout)
            subprocess.run(["wineserver", "-w"], env=self.env, timeout=timeout)
        except (OSError, subprocess.TimeoutExpired) as e:
            raise WineUnavailable("wineboot did not finish: %s" % e)
        if done.returncode != 0 or not os.path.isdir(os.path.join(self.env["WINEPREFIX"], "drive_c")):
            raise WineUnavailable("wineboot failed (status %d): %s" % (
                done.returncode, done.stdout.decode(errors="replace").strip()[-400:]))

        self.map_dialog_font()

    # The dialogs ask for the font "宋体" (SimSun), which a fresh prefix does not have: Wine would draw
    # their Chinese labels with a font that lacks the glyphs. The prefix maps the name to a CJK font
    # of the system's, so that the screenshots can be read.
    # The Sharp face carries hand-drawn bitmaps for the small sizes a dialog uses; outlines at 12
    # pixels lose strokes.
    DIALOG_FONT = "宋体"
    CJK_FONT = "WenQuanYi Zen Hei Sharp"

    def map_dialog_font(self, timeout=120):
        lines = ["Windows Registry Editor Version 5.00", "",
                 "[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]"]
        for name in (self.DIALOG_FONT, "SimSun", "NSimSun"):
            lines.append('"%s"="%s"' % (name, self.CJK_FONT))
        script = os.path.join(self.folder, "dialog-font.reg")
        # regedit reads a version 5 script as UTF-16 with its byte-order mark.
        with open(script, "wb") as f:
            f.write(("\r\n".join(lines) + "\r\n").encode("utf-16"))
        try:
            done = subprocess.run(["wine", "regedit", "/S", script], env=self.env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout)
            subprocess.run(["wineserver", "-w"], env=self.env, timeout=timeout)
        except (OSError, subprocess.TimeoutExpired) as e:
            raise WineUnavailable("regedit did not finish: %s" % e)
        if done.returncode != 0:
            raise WineUnavailable("regedit failed (status %d): %s" % (
                done.returncode, done.stdout.decode(errors="replace").strip()[-400:]))

    def font_replacement(self, name, timeout=60):
        """What the prefix's registry maps the font `name` to, or None."""
        done = subprocess.run(["wine", "reg", "query", "HKCU\\Software\\Wine\\Fonts\\Replacements", "/v", name],
                              env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, timeout=timeout)
        for line in done.stdout.decode(errors="replace").splitlines():
            if "REG_SZ" in line:
                return line.split("REG_SZ", 1)[1].strip()
        return None

    def environment(self, display=None, extra=None):
        env = dict(self.env)
        if display is not None:
            env["DISPLAY"] = display
        if extra:
            env.update(extra)
        return env

    def run(self, args, display=None, extra=None, timeout=120, stdin=subprocess.DEVNULL):
        """Runs a Windows program (args[0] a Linux path to the .exe) to its end."""
        return subprocess.run(["wine"] + list(args), env=self.environment(display, extra), stdin=stdin,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)

    def start(self, args, display=None, extra=None):
        """Starts a Windows program and returns at once (for a dialog the test then drives)."""
        return subprocess.Popen(["wine"] + list(args), env=self.environment(display, extra),
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def settle(self, timeout=120):
        """Waits until every program of the prefix has ended."""
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=timeout)

    def close(self):
        try:
            subprocess.run(["wineserver", "-k"], env=self.env, timeout=60, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
        except (OSError, subprocess.TimeoutExpired):
            pass
        if not self.keep:
            shutil.rmtree(self.folder, ignore_errors=True)

    def keep_services(self, log, timeout=120):
        """Starts a Windows program that keeps the prefix's server and its services running until
        the answer's end() (a context manager). The first program of a server starts the services
        (services.exe, explorer.exe /desktop, winedevice.exe, ...), and they take that program's
        standard error with them: a run whose output is captured would then wait for its end of
        file until they end, which is when the prefix has no program left, and would get every
        message they write meanwhile, Wine's own errors under load included. Started first, the
        keeper is that program, and its standard error is the file `log`. No display: programs
        that need one (the dialogs) run after its end, and settle() would wait for it."""
        return Keeper(self, log, timeout)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


class Keeper:
    """cmd.exe waiting at its prompt for input that comes at the end; see Prefix.keep_services."""

    def __init__(self, prefix, log, timeout):
        self.prefix, self.log = prefix, log
        prefix.settle(timeout)  # no server yet, so that the keeper is its first program
        with open(log, "ab") as errors:
            self.process = subprocess.Popen(["wine", "cmd"], env=prefix.environment(), stdin=subprocess.PIPE,
                                            stdout=subprocess.PIPE, stderr=errors)
        seen, limit = b"", time.time() + timeout
        while b">" not in seen and time.time() < limit:
            ready, _, _ = select.select([self.process.stdout], [], [], 1)
            if ready:
                piece = os.read(self.process.stdout.fileno(), 4096)
                if not piece:
                    break
                seen += piece
        if b">" not in seen:
            self.end()
            raise WineUnavailable("cmd.exe gave no prompt to keep the server with: %r" % seen[-200:])

    def end(self, timeout=60):
        if self.process is None:
            return
        try:
            self.process.stdin.close()
            self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.process.stdout.close()
        self.process = None

    def said(self):
        """What the services (and the keeper) wrote to standard error so far."""
        try:
            with open(self.log, "rb") as f:
                return f.read().decode(errors="replace")
        except OSError:
            return ""

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.end()
        return False


def can_start_programs(prefix, exe):
    """Raises WineUnavailable unless a Windows program of ours starts and ends in the prefix."""
    try:
        done = prefix.run([exe, "--help"], timeout=120)
    except (OSError, subprocess.TimeoutExpired) as e:
        raise WineUnavailable("plughost.exe did not run: %s" % e)
    if done.returncode != 0 or b"open" not in done.stdout:
        raise WineUnavailable("plughost.exe --help answered status %d: %s" % (
            done.returncode, (done.stdout + done.stderr).decode(errors="replace").strip()[-400:]))
