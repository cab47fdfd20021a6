"""Small files for the checks: netpbm pictures, whole-file writes and reads, and a run on a
pseudo-terminal."""

import os
import pty


def patterned_ppm(w, h):
    """A w × h binary PPM whose samples run through the byte values."""
    return ppm(w, h, bytes((i * 37) % 256 for i in range(w * h * 3)))


# The netpbm formats, binary unless named plain, of the samples (or bitmap rows) given.

def pgm(w, h, data, maxval=255):
    return b"P5\n%d %d\n%d\n" % (w, h, maxval) + data


def ppm(w, h, data, maxval=255):
    return b"P6\n%d %d\n%d\n" % (w, h, maxval) + data


def pam(w, h, depth, tupltype, data, maxval=255):
    return (b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL %d\nTUPLTYPE %s\nENDHDR\n" %
            (w, h, depth, maxval, tupltype.encode()) + data)


def pack_bits(row):
    """Eight pixels a byte, the leftmost in the top bit; the bits after the last pixel 0."""
    out = bytearray((len(row) + 7) // 8)
    for x, v in enumerate(row):
        if v:
            out[x // 8] |= 0x80 >> (x % 8)
    return bytes(out)


# A bitmap's rows `px` are lists of 0 (black) and 1 (white), as a 1-bit gray PNG has them.

def raw_pbm(w, h, px):
    # PBM's 1 is black.
    return b"P4\n%d %d\n" % (w, h) + b"".join(pack_bits([1 - v for v in row]) for row in px)


def plain_pbm(w, h, px):
    return b"P1\n%d %d\n" % (w, h) + b"".join(b" ".join(b"%d" % (1 - v) for v in row) + b"\n" for row in px)


def bw_pam(w, h, px):
    return pam(w, h, 1, "BLACKANDWHITE", b"".join(bytes(row) for row in px), maxval=1)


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
