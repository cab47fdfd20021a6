"""A PNG file's chunks, and what of a saved file two builds must agree on."""

import struct
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"


def chunks(data):
    """[(type, data)] of the file, or None when it is not a whole PNG file."""
    if not data.startswith(SIGNATURE):
        return None
    out, at = [], len(SIGNATURE)
    while at + 12 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        if at + 12 + length > len(data):
            return None
        out.append((kind.decode("latin-1"), data[at + 8:at + 8 + length]))
        at += 12 + length
    return out if at == len(data) else None


def ihdr_interlace(data):
    """The interlace method byte of the file's header, or None."""
    found = chunks(data)
    if not found or found[0][0] != "IHDR" or len(found[0][1]) != 13:
        return None
    return found[0][1][12]


def saved_file_differences(linux, windows):
    """What differs between two saved files beyond the compressor's own choices: the chunk list,
    every chunk but IDAT byte for byte, and the inflated image data byte for byte."""
    a, b = chunks(linux), chunks(windows)
    if a is None or b is None:
        return ["not a whole PNG file: %s" % ("linux" if a is None else "windows")]
    faults = []
    if [k for k, _ in a] != [k for k, _ in b]:
        return ["chunks %s against %s" % ([k for k, _ in a], [k for k, _ in b])]
    for (kind, da), (_, db) in zip(a, b):
        if kind != "IDAT" and da != db:
            faults.append("%s differs: %s against %s" % (kind, da[:16].hex(), db[:16].hex()))
    try:
        ia = zlib.decompress(b"".join(d for k, d in a if k == "IDAT"))
        ib = zlib.decompress(b"".join(d for k, d in b if k == "IDAT"))
    except zlib.error as e:
        return faults + ["image data does not inflate: %s" % e]
    if ia != ib:
        at = next((i for i, (x, y) in enumerate(zip(ia, ib)) if x != y), min(len(ia), len(ib)))
        faults.append("inflated image data differs from byte %d (%d and %d bytes)" % (at, len(ia), len(ib)))
    return faults
