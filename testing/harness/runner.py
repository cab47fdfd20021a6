"""Running the programs under test for a check script: plughost (and the programs checked beside it,
such as the libpng oracle) run with their outputs captured, a scratch folder of the run's own for
the files they read and write, and the JSON line a command ends with.

A script whose programs differ in how they are run (their standard input, their folder, how long
they may take, what they print) extends `Runner` with only that difference."""

import json
import os
import shutil
import subprocess
import tempfile

from .files import read, write


class Runner:
    """plughost at `plughost`, and a scratch folder made for this run (in `parent`, or the system's
    temporary folder; removed by `close`). Other runs over the same build tree may go on at once,
    so nothing is shared between runs. Programs run with `env` as their environment (None: this
    script's own)."""

    timeout = 120  # seconds a program may take before the check takes it for hung
    stdin = None   # what a program reads when the check gives it no input: the script's own by default
    text = False   # whether standard output and error come back decoded (undecodable bytes replaced)

    def __init__(self, plughost, prefix="plughost-", parent=None, env=None):
        self.plughost = plughost
        self.root = tempfile.mkdtemp(prefix=prefix, dir=parent)
        self.env = env

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def path(self, name):
        return os.path.join(self.root, name)

    def write(self, name, data):
        """Writes `data` to the scratch file `name`; answers its path."""
        path = self.path(name)
        write(path, data)
        return path

    def folder(self, name):
        """A new, empty scratch folder `name` (an earlier one of that name is removed first)."""
        path = self.path(name)
        shutil.rmtree(path, ignore_errors=True)
        os.mkdir(path)
        return path

    @staticmethod
    def read_and_drop(path):
        """The bytes of a file a program wrote, or None when it wrote none; the file is removed."""
        try:
            return read(path)
        except FileNotFoundError:
            return None
        finally:
            if os.path.exists(path):
                os.remove(path)

    @staticmethod
    def clean(*paths):
        for p in paths:
            if p and os.path.exists(p):
                os.remove(p)

    def capture(self, command, input=None, cwd=None, timeout=None):
        """(exit status, standard output, standard error) of `command`, fed `input` when given."""
        streams = {"input": input} if input is not None else {"stdin": self.stdin}
        done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=self.env, cwd=cwd,
                              timeout=timeout or self.timeout, **streams)
        if self.text:
            return done.returncode, done.stdout.decode(errors="replace"), done.stderr.decode(errors="replace")
        return done.returncode, done.stdout, done.stderr

    def run(self, args, input=None, cwd=None, timeout=None):
        """`capture` of plughost with the arguments `args`."""
        return self.capture([self.plughost] + list(args), input=input, cwd=cwd, timeout=timeout)


def parse_json_line(text):
    """The JSON value on the last non-blank line of a program's output (bytes or text), or None when
    there is no such line or it is no JSON."""
    if isinstance(text, bytes):
        text = text.decode(errors="replace")
    lines = [line for line in text.splitlines() if line.strip()]
    if not lines:
        return None
    try:
        return json.loads(lines[-1])
    except ValueError:
        return None
