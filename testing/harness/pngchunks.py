"""Reading PNG files back chunk by chunk, for the checks: the walk over a file's chunks (a cut or
damaged file included), the chunk list of a whole file, a chunk's CRC and the header's fields.

Nothing here inflates or judges the image data; the checks that need it do so themselves."""

import collections
import struct
import zlib

from .pngwriter import SIGNATURE

# One chunk as it sits in a file: the offset of its length field, the length it declares, its type,
# its data and its CRC bytes. A chunk that runs past the end of the file has shorter data and CRC.
Chunk = collections.namedtuple("Chunk", "at length kind data crc")

# The seven fields of IHDR's 13 bytes.
Ihdr = collections.namedtuple("Ihdr", "width height depth colour_type compression filter_method interlace")
IHDR_LENGTH = 13
# Signature, IHDR's length and type, its 13 bytes and its CRC: the head that holds the header.
HEADER_BYTES = len(SIGNATURE) + 8 + IHDR_LENGTH + 4


def walk(data):
    """Every chunk after the first eight bytes (the signature's place, not looked at), in file order,
    up to where fewer than 8 bytes are left; the last one may run past the end of `data`."""
    at = len(SIGNATURE)
    while at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        yield Chunk(at, length, kind, data[at + 8:at + 8 + length], data[at + 8 + length:at + 12 + length])
        at += 12 + length


def chunks(data):
    """The chunks of a whole PNG file, or None when the signature is missing, a chunk runs past the
    end or bytes are left after the last whole chunk."""
    if not data.startswith(SIGNATURE):
        return None
    found, end = [], len(SIGNATURE)
    for c in walk(data):
        if c.at + 12 + c.length > len(data):
            return None
        found.append(c)
        end = c.at + 12 + c.length
    return found if end == len(data) else None


def crc_matches(c):
    """Whether the chunk's CRC bytes are the CRC of its type and data."""
    return len(c.crc) == 4 and struct.unpack(">I", c.crc)[0] == zlib.crc32(c.kind + c.data) & 0xFFFFFFFF


def header(data):
    """The IHDR fields when `data` starts with the signature and a chunk of type IHDR and length 13,
    else None. Only the first HEADER_BYTES less the CRC are looked at, so a file's head will do."""
    if not data.startswith(SIGNATURE):
        return None
    first = next(walk(data), None)
    if first is None or first.kind != b"IHDR" or first.length != IHDR_LENGTH or len(first.data) != IHDR_LENGTH:
        return None
    return Ihdr._make(struct.unpack(">IIBBBBB", first.data))
