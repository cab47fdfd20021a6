"""Small files for the checks: a netpbm picture, whole-file writes and reads, and a run on a
pseudo-terminal."""

import os
import pty


def ppm(w, h):
    """A w × h binary PPM whose samples run through the byte values."""
    return b"P6\n%d %d\n255\n" % (w, h) + bytes((i * 37) % 256 for i in range(w * h * 3))


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def run_on_terminal(argv, env):
    """Runs argv with a pseudo-terminal as its standard input, output and error; answers all it
    printed there and its wait status."""
    pid, master = pty.fork()
    if pid == 0:
        os.execve(argv[0], argv, env)
    seen = b""
    while True:
        try:
            piece = os.read(master, 4096)
        except OSError:
            break
        if not piece:
            break
        seen += piece
    _, status = os.waitpid(pid, 0)
    os.close(master)
    return seen, status
