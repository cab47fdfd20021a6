"""Readers of the formats the DLL stores its resources in: property list, terminology, standard dialog
templates, string blocks and version blocks. They decode; they do not judge."""

import struct

DS_SETFONT = 0x40  # the template carries a font


# ---- readers of the stored formats ----

class Reader:
    """Little-endian reads over a resource's bytes; running off the end raises."""

    def __init__(self, data, offset=0):
        self.data, self.offset = data, offset

    def take(self, count):
        if count > len(self.data) - self.offset:
            raise ValueError("truncated at offset %d (wanted %d bytes)" % (self.offset, count))
        out = self.data[self.offset:self.offset + count]
        self.offset += count
        return out

    def u16(self):
        return struct.unpack("<H", self.take(2))[0]

    def s16(self):
        return struct.unpack("<h", self.take(2))[0]

    def u32(self):
        return struct.unpack("<I", self.take(4))[0]

    def code(self):
        return int.from_bytes(self.take(4), "little").to_bytes(4, "big").decode("latin-1")

    def pstring(self):
        return self.take(self.take(1)[0]).decode("latin-1")

    def wstring(self):
        chars = []
        while True:
            c = self.u16()
            if c == 0:
                return "".join(chars)
            chars.append(chr(c))

    def name_or_ordinal(self):
        first = self.u16()
        if first == 0:
            return None
        if first == 0xFFFF:
            return self.u16()
        self.offset -= 2
        return self.wstring()

    def align(self, boundary=4):
        self.offset += -self.offset % boundary


def parse_property_list(data):
    r = Reader(data)
    head = (r.u16(), r.u32(), r.u32())
    properties = []
    for _ in range(head[2]):
        start = r.offset
        vendor, key, prop_id, length = r.code(), r.code(), r.u32(), r.u32()
        value = r.take(length)
        r.take(-length % 4)
        properties.append({"vendor": vendor, "key": key, "id": prop_id, "data": value, "size": r.offset - start})
    return head, properties, r.offset


def parse_terminology(data):
    """Decodes the terminology into nested dicts, enough to compare codes and names."""
    r = Reader(data)
    prefix, version, language, script = r.u16(), r.take(2), r.u16(), r.u16()
    suites = []
    for _ in range(r.u16()):
        suite = {"name": r.pstring(), "description": r.pstring(), "code": r.code(), "level": r.u16(),
                 "version": r.u16()}
        if r.u16() != 0:
            raise ValueError("events present; this plug-in declares none")
        suite["classes"] = []
        for _ in range(r.u16()):
            cls = {"name": r.pstring(), "code": r.code(), "description": r.pstring(), "properties": []}
            for _ in range(r.u16()):
                cls["properties"].append((r.pstring(), r.code(), r.code(), r.pstring(), r.u16()))
            if r.u16() != 0:
                raise ValueError("class elements present; this plug-in declares none")
            suite["classes"].append(cls)
        if r.u16() != 0:
            raise ValueError("comparison operators present; this plug-in declares none")
        suite["enumerations"] = []
        for _ in range(r.u16()):
            enum_code = r.code()
            enumerators = [(r.pstring(), r.code(), r.pstring()) for _ in range(r.u16())]
            suite["enumerations"].append((enum_code, enumerators))
        suites.append(suite)
    return {"prefix": prefix, "version": version, "language": language, "script": script, "suites": suites,
            "end": r.offset}


def parse_dialog(data):
    r = Reader(data)
    style, ex_style, count = r.u32(), r.u32(), r.u16()
    if style == 0xFFFF0001:
        raise ValueError("an extended template; a standard one is expected")
    dialog = {"style": style, "exStyle": ex_style, "x": r.s16(), "y": r.s16(), "size": (r.s16(), r.s16()),
              "menu": r.name_or_ordinal(), "class": r.name_or_ordinal(), "title": r.wstring(), "font": None}
    if style & DS_SETFONT:
        dialog["font"] = (r.u16(), r.wstring())
    dialog["controls"] = []
    for _ in range(count):
        r.align()
        item = {"style": r.u32(), "exStyle": r.u32()}
        item["rect"] = (r.s16(), r.s16(), r.s16(), r.s16())
        item["id"] = r.u16()
        item["class"] = r.name_or_ordinal()
        item["label"] = r.name_or_ordinal()
        r.take(r.u16())
        dialog["controls"].append(item)
    return dialog


def parse_string_block(data):
    r = Reader(data)
    strings = []
    for _ in range(16):
        strings.append("".join(chr(r.u16()) for _ in range(r.u16())))
    return strings


def parse_version_node(r):
    """One node of a version block: (key, type, value bytes, children)."""
    start = r.offset
    length, value_length, value_type = r.u16(), r.u16(), r.u16()
    key = r.wstring()
    r.align()
    value = r.take(value_length * 2 if value_type == 1 else value_length)
    children = []
    while True:
        r.align()
        if r.offset >= start + length:
            break
        children.append(parse_version_node(r))
    r.offset = start + length
    return key, value_type, value, children


def version_text(value):
    text = value.decode("utf-16-le")
    return text[:-1] if text.endswith("\0") else text
