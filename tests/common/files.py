"""Small files for the output checks: a netpbm picture, and whole-file writes and reads."""


def ppm(w, h):
    """A w × h binary PPM whose samples run through the byte values."""
    return b"P6\n%d %d\n255\n" % (w, h) + bytes((i * 37) % 256 for i in range(w * h * 3))


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()
