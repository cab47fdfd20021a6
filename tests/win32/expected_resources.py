"""What the host expects of the plug-in DLL: its export and imports, and every declaration resource
written out byte by byte or field by field, independently of the resource script that makes them."""

import re
import struct

LANGUAGE = 0x0804  # Simplified Chinese, the language of every resource


# ---- encoding helpers for the expected tables ----

def code(letters):
    """A four-character code as stored: a 32-bit little-endian number whose top byte is the first letter."""
    assert len(letters) == 4
    return int.from_bytes(letters.encode("latin-1"), "big").to_bytes(4, "little")


def u16(value):
    return struct.pack("<H", value)


def u32(value):
    return struct.pack("<I", value)


def pstring(text):
    data = text.encode("ascii")
    return bytes([len(data)]) + data


def padded(data):
    return data + bytes(-len(data) % 4)


# ---- the property list, as the host expects it ----

VENDOR = "TSRY"
PROPERTIES = [  # key, data (before padding)
    ("kind", code("TSRF")),
    ("vers", u32(0x00010000)),
    ("name", bytes([3]) + b"PNG" + bytes(4)),
    ("wx86", b"ENTRYPOINT1".ljust(16, b"\0")),
    ("mode", bytes([0xF0, 0, 0, 0])),
    ("fmTC", code("PNGf") + code("TSRY")),
    ("RdTy", code("PNGf") + code("    ")),
    ("WrTy", code("PNGf") + code("    ")),
    ("RdEx", b"PNG "),
    ("WrEx", b"PNG "),
    ("fmtf", bytes([0x30, 0, 0, 0])),
    ("mxsz", u16(32767) + u16(32767)),
    ("mxch", b"".join(u16(n) for n in [1, 2, 1, 4] + [0] * 12)),
    ("hstm", u32(0) + code("PNGF") + code("null") + u16(128) + bytes(6)),
]
PROPERTY_SIZES = [20, 20, 24, 32, 20, 24, 24, 24, 20, 20, 20, 20, 48, 36]  # with their 16-byte heads
PROPERTY_LIST_SIZE = 362


def expected_property_list():
    out = u16(1) + u32(0) + u32(len(PROPERTIES))
    for key, data in PROPERTIES:
        out += code(VENDOR) + code(key) + u32(0) + u32(len(data)) + padded(data)
    return out


# ---- module information, marker, language word ----

MODULE_INFO = (u16(3) + b"PNG\0"
               + bytes([0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x3E, 0x00, 0x07, 0x00]) + b"    "
               + bytes([0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00,
                        0x01, 0x00])
               + bytes(26)
               + u16(32767) + u16(32767) + b"PNGf" + b"TSRY" + b"PNG ")
MODULE_INFO_SIZE = 80
MARKER = u16(3) + b"PNG\0"
LANGUAGE_WORD = bytes([0x04, 0x08, 0x00, 0x00])

# ---- scripting terminology ----

TERMINOLOGY_SIZE = 217
SUITE = {"name": "Tessary", "description": "", "code": "TSRS", "level": 0, "version": 0}
CLASSES = [{
    "name": "PNG Format", "code": "PNGF", "description": "",
    "properties": [  # name, code, type, description, flags
        ("<Inheritance>", "c@#^", "Fmt ", "", 0x1000),
        ("interlace", "PGIT", "PGIT", "", 0x3000),
        ("filter", "PNGf", "PNGf", "", 0x3000),
    ],
}]
ENUMERATIONS = [  # code, [(name, code)], every description empty
    ("PGIT", [("none", "PGIN"), ("Adam7", "PGIA")]),
    ("PNGf", [("none", "PGNo"), ("sub", "PGSb"), ("up", "PGUp"), ("average", "PGAv"), ("Paeth", "PGPt"),
              ("adaptive", "PGAd")]),
]
# The scripting constants of ui/Options.h and the codes they must equal.
OPTION_CODES = {
    "KeyInterlace": "PGIT", "InterlaceNone": "PGIN", "InterlaceAdam7": "PGIA", "KeyFilter": "PNGf",
    "FilterCodeNone": "PGNo", "FilterCodeSub": "PGSb", "FilterCodeUp": "PGUp", "FilterCodeAverage": "PGAv",
    "FilterCodePaeth": "PGPt", "FilterCodeAdaptive": "PGAd",
}


def expected_terminology():
    out = u16(1) + bytes([1, 0]) + u16(0) + u16(0) + u16(1)  # prefix, version 1.0, language, script, suites
    out += pstring(SUITE["name"]) + pstring(SUITE["description"]) + code(SUITE["code"])
    out += u16(SUITE["level"]) + u16(SUITE["version"])
    out += u16(0)  # events
    out += u16(len(CLASSES))
    for cls in CLASSES:
        out += pstring(cls["name"]) + code(cls["code"]) + pstring(cls["description"])
        out += u16(len(cls["properties"]))
        for name, prop_code, prop_type, description, flags in cls["properties"]:
            out += pstring(name) + code(prop_code) + code(prop_type) + pstring(description) + u16(flags)
        out += u16(0)  # elements
    out += u16(0)  # comparison operators
    out += u16(len(ENUMERATIONS))
    for enum_code, enumerators in ENUMERATIONS:
        out += code(enum_code) + u16(len(enumerators))
        for name, enumerator_code in enumerators:
            out += pstring(name) + code(enumerator_code) + pstring("")
    return out


# ---- dialog templates ----

DS_MODALFRAME = 0x80
WS_POPUP, WS_CHILD, WS_VISIBLE = 0x80000000, 0x40000000, 0x10000000
WS_CAPTION, WS_SYSMENU, WS_GROUP = 0x00C00000, 0x00080000, 0x00020000
BUTTON, STATIC = 0x0080, 0x0082
KINDS = {  # kind: window class, type bits, mask of the type bits
    "defpush": (BUTTON, 0x1, 0xF), "push": (BUTTON, 0x0, 0xF), "group": (BUTTON, 0x7, 0xF),
    "autoradio": (BUTTON, 0x9, 0xF), "ctext": (STATIC, 0x1, 0x1F),
}
NO_ID = 0xFFFF
FONT = (9, "宋体")

OPTIONS_DIALOG = {
    "id": 16002, "size": (213, 180), "title": "PNG 选项", "style": DS_MODALFRAME | WS_CAPTION | WS_SYSMENU,
    "controls": [  # id, kind, label, (x, y, width, height), starts a group
        (1, "defpush", "好", (142, 20, 50, 14), False),
        (2, "push", "取消", (142, 39, 50, 14), False),
        (NO_ID, "group", "交错", (17, 15, 114, 54), False),
        (8001, "autoradio", "无(&N)", (31, 31, 49, 12), True),
        (8002, "autoradio", "Adam7(&A)", (31, 47, 49, 12), False),
        (NO_ID, "group", "滤镜", (17, 70, 114, 100), False),
        (8010, "autoradio", "无(&O)", (31, 86, 68, 12), True),
        (8011, "autoradio", "子(&S)", (31, 99, 77, 12), False),
        (8012, "autoradio", "上(&U)", (31, 113, 64, 12), False),
        (8013, "autoradio", "平均(&V)", (31, 126, 78, 12), False),
        (8014, "autoradio", "Paeth(&P)", (31, 139, 83, 12), False),
        (8015, "autoradio", "随样性(&D)", (31, 152, 93, 12), False),
    ],
}
# A label of None is a text of our own (the line naming the maker, checked on its own); a group start
# of None is not looked at (static texts start a group by default, which changes nothing for them).
ABOUT_DIALOG = {
    "id": 16000, "size": (125, 112), "title": "", "style": DS_MODALFRAME,
    "controls": [
        (NO_ID, "ctext", "PNG 文件句柄", (5, 10, 115, 12), None),
        (NO_ID, "ctext", None, (5, 25, 115, 18), None),
        (NO_ID, "ctext", "5.0", (5, 48, 115, 12), None),
        (NO_ID, "ctext", "便携网络图形格式", (5, 60, 115, 12), None),
    ],
}

# ---- about string and version block ----

ABOUT_STRING_ID = 16000
ABOUT_STRING = re.compile(r"\APortable Network Graphics Format  v%s\n\n(?P<maker>[^\n]+)\n\n"
                          r"A plug-in image format module that reads and writes the PNG format\.\Z")
FIXED_VERSION = {  # VS_FIXEDFILEINFO field: value
    "FileVersionMS": 0x00030000, "FileVersionLS": (64 << 16) | 101,
    "ProductVersionMS": 0x00030000, "ProductVersionLS": (134 << 16) | 4,
    "FileFlagsMask": 0x3F, "FileFlags": 0x1, "FileOS": 0x4, "FileType": 0x2, "FileSubtype": 0,
}
VERSION_BLOCK = "080403A8"
VERSION_STRINGS = {  # key: exact value, or None for a text of our own that must name the team
    "CompanyName": None, "FileDescription": "Tessary 格式增效工具", "FileVersion": "5.0",
    "InternalName": "PNG", "LegalCopyright": None, "OriginalFilename": "pngformat.dll",
    "ProductName": None, "ProductVersion": "5.0",
}
TRANSLATION = [0x0804, 936]
TEAM = "Tessary"  # every text naming the maker names this project's team

# ---- imports and export ----

EXPORTS = ["ENTRYPOINT1"]
ALLOWED_DLLS = {"kernel32.dll", "user32.dll", "msvcrt.dll", "plugin.dll"}
PLUGIN_FUNCTIONS = {"GetEOF", "GetFPos", "SetFPos", "FSRead", "PISetRect", "NewPtrClear", "DisposPtr", "HLock",
                    "HUnlock", "CenterWindow", "UtilReadDescriptors", "UtilWriteDescriptors", "AboutDlgProc"}
USER32_FUNCTIONS = {"DialogBoxParamA", "EndDialog", "CheckRadioButton", "IsDlgButtonChecked"}
KERNEL32_NEEDED = {"_lread", "_lwrite", "GetVersion", "LoadLibraryA", "GetProcAddress", "FreeLibrary"}

RT_DIALOG, RT_STRING, RT_VERSION = 5, 6, 16
RESOURCES = {("PIPL", 16000), ("PIMI", 1), ("_TSRF", 1), (255, 1), ("AETE", 128), (RT_DIALOG, 16000),
             (RT_DIALOG, 16002), (RT_STRING, ABOUT_STRING_ID // 16 + 1), (RT_VERSION, 1)}
