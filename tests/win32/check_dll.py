#!/usr/bin/python3
"""Checks the built Windows plug-in DLL as the host sees it before calling any code.

Reads pngformat.dll with pefile and checks its export, its imports and every declaration resource:
the property list, module information, marker and language word, the scripting terminology (byte for
byte against the tables of expected_resources.py), the two dialog templates, the about string and the
version block, and that every resource is Simplified Chinese (0x0804). It also checks that the resources agree
with the code: the entry point named in the property list is the export, the terminology codes are
the scripting keys of ui/Options.h, the dialog ids are those that ui/OptionsDialog.cpp and ui/About.cpp use
from ui/ResourceIds.h, the header they share with the resource script. And it checks the hardening
of the DLL and of PLUGIN.dll and plughost.exe beside it: ASLR and DEP flags, and a stack guard of each
file's own that its functions check, without a DLL imported for it.

Usage: /usr/bin/python3 tests/win32/check_dll.py build-win32/bin/pngformat.dll
Exit status: 0 all passed, 1 something failed, 77 SKIPPED (no mingw-w64 or no pefile here).
pefile is Debian's python3-pefile, importable only by the system's own /usr/bin/python3.
"""

import os
import re
import shutil
import struct
import subprocess
import sys

sys.dont_write_bytecode = True  # leave no cache files in the source tree

# The tables the checks compare against, and the helpers that encode them.
from expected_resources import (  # noqa: E402
    ABOUT_DIALOG, ABOUT_STRING, ABOUT_STRING_ID, ALLOWED_DLLS, DS_MODALFRAME, EXPORTS, FIXED_VERSION, FONT,
    KERNEL32_NEEDED, KINDS, LANGUAGE, LANGUAGE_WORD, MARKER, MODULE_INFO, MODULE_INFO_SIZE, NO_ID, OPTIONS_DIALOG,
    OPTION_CODES, PLUGIN_FUNCTIONS, PROPERTIES, PROPERTY_LIST_SIZE, PROPERTY_SIZES, RESOURCES, RT_DIALOG, RT_STRING,
    RT_VERSION, TEAM, TERMINOLOGY_SIZE, TRANSLATION, USER32_FUNCTIONS, VENDOR, VERSION_BLOCK, VERSION_STRINGS,
    WS_CAPTION, WS_CHILD, WS_GROUP, WS_POPUP, WS_SYSMENU, WS_VISIBLE, code, expected_property_list,
    expected_terminology)
from resource_formats import (Reader, parse_dialog, parse_property_list, parse_string_block,  # noqa: E402
                              parse_terminology, parse_version_node, version_text)

SOURCE_ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# Run by hand as well as by the Makefile: the test library (testing/harness) on the path.
sys.path.insert(0, os.path.join(SOURCE_ROOT, "testing"))
from harness.realign import realigns, symbol_addresses  # noqa: E402
from harness.tally import Tally  # noqa: E402


# ---- the checks, one group each ----

class Group:
    def __init__(self, name):
        self.name, self.faults = name, []

    def expect(self, condition, message):
        if not condition:
            self.faults.append(message)
        return condition

    def equal(self, actual, expected, what):
        return self.expect(actual == expected, "%s: got %r, expected %r" % (what, actual, expected))

    def same_bytes(self, actual, expected, what):
        if actual == expected:
            return True
        at = next((i for i, (a, b) in enumerate(zip(actual, expected)) if a != b), min(len(actual), len(expected)))
        self.faults.append("%s: %d bytes, expected %d; first difference at offset %d: got %s, expected %s" % (
            what, len(actual), len(expected), at, actual[at:at + 8].hex(" "), expected[at:at + 8].hex(" ")))
        return False


class Dll:
    def __init__(self, pe):
        self.pe = pe
        self.resources = {}  # (type, id) -> [(language, bytes)]
        for type_entry in getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None).entries:
            rtype = str(type_entry.name) if type_entry.name is not None else type_entry.id
            for id_entry in type_entry.directory.entries:
                rid = str(id_entry.name) if id_entry.name is not None else id_entry.id
                for lang_entry in id_entry.directory.entries:
                    raw = lang_entry.data.struct
                    self.resources.setdefault((rtype, rid), []).append(
                        (lang_entry.id, pe.get_data(raw.OffsetToData, raw.Size)))

    def resource(self, rtype, rid):
        entries = self.resources.get((rtype, rid), [])
        return entries[0][1] if len(entries) == 1 else None

    def exports(self):
        directory = getattr(self.pe, "DIRECTORY_ENTRY_EXPORT", None)
        if directory is None:
            return []
        return [s.name.decode() if s.name else "#%d" % s.ordinal for s in directory.symbols]


SHARED_IDS = "ui/ResourceIds.h"


def read_source(relative):
    with open(os.path.join(SOURCE_ROOT, relative), encoding="utf-8") as f:
        return f.read()


def shared_ids():
    """The #defines of the header that the resource script and the code share."""
    return {m.group(1): int(m.group(2), 0)
            for m in re.finditer(r"^#define\s+(\w+)\s+(0x[0-9A-Fa-f]+|\d+)L?\b", read_source(SHARED_IDS), re.M)}


def source_constants(relative, names):
    """Integer constants `name = value` from one of the plug-in's sources; a value may be one of the
    shared header's ids, which is looked up there."""
    text = read_source(relative)
    ids = shared_ids()
    found = {}
    for name in names:
        m = re.search(r"\b%s\s*=\s*(0x[0-9A-Fa-f]+|\d+|[A-Za-z_]\w*)" % re.escape(name), text)
        if m:
            value = m.group(1)
            if value[0].isdigit():
                found[name] = int(value, 0)
            elif value in ids:
                found[name] = ids[value]
    return found


def uses_ids(relative, names):
    """The shared ids among `names` that the source does not mention."""
    text = read_source(relative)
    return sorted(n for n in names if not re.search(r"\b%s\b" % re.escape(n), text))


def check_image(dll, g):
    pe = dll.pe
    g.equal(pe.FILE_HEADER.Machine, 0x014C, "machine (i386)")
    g.expect(pe.FILE_HEADER.Characteristics & 0x2000, "the image is not marked as a DLL")
    g.equal(pe.OPTIONAL_HEADER.Magic, 0x10B, "optional header magic (PE32)")
    g.expect(pe.OPTIONAL_HEADER.AddressOfEntryPoint != 0, "no loader entry point")


# DllCharacteristics: the image may be loaded at any base (ASLR) and its data is not executable (DEP).
DYNAMIC_BASE, NX_COMPAT = 0x0040, 0x0100
# Fewer calls to the failure routine than this would mean the stack protector missed most of the code:
# the plug-in alone has dozens of functions with a local array or a local whose address is taken.
LEAST_PROTECTED_FUNCTIONS = 10
# The Windows files built beside the plug-in, hardened the same way.
NEIGHBOURS = ("PLUGIN.dll", "plughost.exe")


def stack_protection(path, pe):
    """What is wrong with one file's hardening: ASLR and DEP flags, a stack guard of its own in
    writable data, enough functions that check it, and no import of a DLL for it."""
    faults = []
    flags = pe.OPTIONAL_HEADER.DllCharacteristics
    for bit, name in ((DYNAMIC_BASE, "DYNAMIC_BASE"), (NX_COMPAT, "NX_COMPAT")):
        if not flags & bit:
            faults.append("%s: DllCharacteristics 0x%04x lacks %s" % (os.path.basename(path), flags, name))
    nm = subprocess.run(["i686-w64-mingw32-nm", path], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    guard = [line.split() for line in nm.stdout.decode().splitlines() if line.endswith(" ___stack_chk_guard")]
    if not guard or guard[0][1] not in ("D", "B", "d", "b"):
        faults.append("%s: no stack guard (___stack_chk_guard) in its data: %s" % (os.path.basename(path), guard))
    code = subprocess.run(["i686-w64-mingw32-objdump", "-d", path], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    calls = len(re.findall(r"\bcall\s+[0-9a-f]+ <___stack_chk_fail>", code.stdout.decode()))
    if calls < LEAST_PROTECTED_FUNCTIONS:
        faults.append("%s: %d calls to ___stack_chk_fail, expected at least %d (built without the stack protector?)"
                      % (os.path.basename(path), calls, LEAST_PROTECTED_FUNCTIONS))
    imported = {entry.dll.decode().lower() for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])}
    if not imported <= ALLOWED_DLLS:
        faults.append("%s: imports %s" % (os.path.basename(path), sorted(imported - ALLOWED_DLLS)))
    return faults


def check_hardening(dll, g):
    g.faults += stack_protection(dll.path, dll.pe)
    import pefile
    folder = os.path.dirname(os.path.abspath(dll.path))
    for name in NEIGHBOURS:
        neighbour = os.path.join(folder, name)
        if g.expect(os.path.isfile(neighbour), "%s is not built beside the plug-in" % name):
            g.faults += stack_protection(neighbour, pefile.PE(neighbour))


def check_exports(dll, g):
    g.equal(dll.exports(), EXPORTS, "exported names")


# The procedures the plug-in hands to the system (the dialog's) and the loader's entry behind the
# image's own entry point; with every export and the image's entry point, they are the doors in.
HANDED_OUT = ("OptionsDialogProc", "DllMain@12")


def check_stack_realignment(dll, g):
    """Every function a host or the system may enter on a 4-byte-aligned stack realigns it first."""
    base = dll.pe.OPTIONAL_HEADER.ImageBase
    doors = {"the image's entry point": base + dll.pe.OPTIONAL_HEADER.AddressOfEntryPoint}
    directory = getattr(dll.pe, "DIRECTORY_ENTRY_EXPORT", None)
    for s in directory.symbols if directory is not None else []:
        doors["export " + (s.name.decode() if s.name else "#%d" % s.ordinal)] = base + s.address
    found = symbol_addresses("i686-w64-mingw32-nm", dll.path, HANDED_OUT)
    for name in HANDED_OUT:
        if g.expect(name in found, "%s is not in the DLL's symbol table" % name):
            doors[name] = found[name]
    for door, address in sorted(doors.items()):
        ok, lines = realigns("i686-w64-mingw32-objdump", dll.path, address)
        g.expect(ok, "%s (0x%x) does not realign its stack before it calls on: %s" % (door, address,
                                                                                     "; ".join(lines[:8])))


def check_imports(dll, g):
    imports = {}
    for entry in getattr(dll.pe, "DIRECTORY_ENTRY_IMPORT", []):
        names = set()
        for imp in entry.imports:
            g.expect(imp.name is not None, "%s: an import by ordinal %s" % (entry.dll.decode(), imp.ordinal))
            if imp.name is not None:
                names.add(imp.name.decode())
        imports[entry.dll.decode().lower()] = names
    g.expect(set(imports) <= ALLOWED_DLLS, "imports from DLLs beyond the system's and the host's: %s"
             % sorted(set(imports) - ALLOWED_DLLS))
    g.equal(imports.get("plugin.dll"), PLUGIN_FUNCTIONS, "functions imported from PLUGIN.dll")
    g.equal(imports.get("user32.dll"), USER32_FUNCTIONS, "functions imported from USER32.dll")
    kernel32 = imports.get("kernel32.dll", set())
    g.expect(KERNEL32_NEEDED <= kernel32, "KERNEL32.dll imports lack %s" % sorted(KERNEL32_NEEDED - kernel32))


def check_inventory(dll, g):
    g.equal(set(dll.resources), RESOURCES, "resources (type, id)")
    for key, entries in sorted(dll.resources.items(), key=str):
        languages = [language for language, _ in entries]
        g.equal(languages, [LANGUAGE], "languages of resource %s" % (key,))


def check_property_list(dll, g):
    data = dll.resource("PIPL", 16000)
    if not g.expect(data is not None, "no property list PIPL 16000"):
        return
    g.equal(len(data), PROPERTY_LIST_SIZE, "property list size")
    g.same_bytes(data, expected_property_list(), "property list")
    head, properties, end = parse_property_list(data)
    g.equal(head, (1, 0, len(PROPERTIES)), "property list head (resource version, list version, count)")
    g.equal(end, len(data), "end of the last property")
    g.equal([p["size"] for p in properties], PROPERTY_SIZES, "property sizes")
    for (key, value), prop in zip(PROPERTIES, properties):
        g.equal((prop["vendor"], prop["key"], prop["id"]), (VENDOR, key, 0), "property head")
        g.equal(prop["data"], value, "data of '%s'" % key)
    by_key = {p["key"]: p["data"] for p in properties}
    # The host calls the entry point by the name in 'wx86': it must be the DLL's one export.
    entry_name = by_key.get("wx86", b"").rstrip(b"\0").decode("latin-1")
    g.expect(entry_name in dll.exports(), "'wx86' names %r, which the DLL does not export" % entry_name)
    # 'hstm' points at the terminology resource and its class.
    hstm = by_key.get("hstm", bytes(20))
    terminology_id = struct.unpack("<H", hstm[12:14])[0]
    terminology = dll.resource("AETE", terminology_id)
    if g.expect(terminology is not None, "'hstm' names terminology %d, which is missing" % terminology_id):
        classes = [c["code"] for s in parse_terminology(terminology)["suites"] for c in s["classes"]]
        hstm_class = Reader(hstm, 4).code()
        g.expect(hstm_class in classes, "'hstm' class %r is not a class of the terminology (%s)"
                 % (hstm_class, classes))
        g.expect(hstm_class != Reader(by_key.get("fmTC", bytes(8))).code(),
                 "the scripting class must differ from the file type")


def check_small_resources(dll, g):
    for rtype, rid, expected, size in (("PIMI", 1, MODULE_INFO, MODULE_INFO_SIZE), ("_TSRF", 1, MARKER, 6),
                                       (255, 1, LANGUAGE_WORD, 4)):
        data = dll.resource(rtype, rid)
        if g.expect(data is not None, "no resource %s %d" % (rtype, rid)):
            g.equal(len(data), size, "size of %s %d" % (rtype, rid))
            g.same_bytes(data, expected, "%s %d" % (rtype, rid))
    g.equal(len(MODULE_INFO), MODULE_INFO_SIZE, "size of the expected module information")
    # The marker repeats the name at the head of the module information.
    g.equal(MARKER, MODULE_INFO[:6], "marker against the module information's name")
    g.equal(struct.unpack("<I", LANGUAGE_WORD)[0], LANGUAGE, "language word")


def check_terminology(dll, g):
    data = dll.resource("AETE", 128)
    if not g.expect(data is not None, "no terminology AETE 128"):
        return
    g.equal(len(data), TERMINOLOGY_SIZE, "terminology size")
    g.same_bytes(data, expected_terminology(), "terminology")
    parsed = parse_terminology(data)
    g.equal(parsed["end"], len(data), "end of the decoded terminology")
    suite = parsed["suites"][0] if len(parsed["suites"]) == 1 else None
    if not g.expect(suite is not None, "expected one suite, found %d" % len(parsed["suites"])):
        return
    cls = suite["classes"][0]
    enums = dict((c, [(n, e) for n, e, _ in items]) for c, items in suite["enumerations"])
    # Each option property is typed by the enumeration of its own code.
    for name, prop_code, prop_type, _, flags in cls["properties"][1:]:
        g.equal(prop_type, prop_code, "type of property %r" % name)
        g.expect(prop_type in enums, "property %r has no enumeration %r" % (name, prop_type))
        g.equal(flags & 0x3000, 0x3000, "flags of enumerated property %r" % name)
    g.equal(cls["properties"][0][4], 0x1000, "flags of the inheritance property")
    # The codes the scripting callbacks compare against are the terminology's.
    constants = source_constants("ui/Options.h", OPTION_CODES)
    for name, letters in OPTION_CODES.items():
        value = constants.get(name)
        g.equal(value, int.from_bytes(letters.encode("latin-1"), "big"), "ui/Options.h %s" % name)
    declared = {letters for _, items in enums.items() for _, letters in items} | set(enums)
    g.expect(set(OPTION_CODES.values()) <= declared, "option codes missing from the terminology: %s"
             % sorted(set(OPTION_CODES.values()) - declared))


def check_dialog(dll, g, expected):
    data = dll.resource(RT_DIALOG, expected["id"])
    if not g.expect(data is not None, "no dialog template %d" % expected["id"]):
        return None
    dialog = parse_dialog(data)
    g.equal(dialog["size"], expected["size"], "size")
    g.equal(dialog["title"], expected["title"], "title")
    g.equal(dialog["font"], FONT, "font")
    g.equal(dialog["style"] & (DS_MODALFRAME | WS_CAPTION | WS_SYSMENU | WS_POPUP), expected["style"] | WS_POPUP,
            "frame, caption and system-menu style bits")
    g.equal((dialog["menu"], dialog["class"]), (None, None), "menu and window class")
    g.equal(len(dialog["controls"]), len(expected["controls"]), "control count")
    for item, (cid, kind, label, rect, starts_group) in zip(dialog["controls"], expected["controls"]):
        what = "control %d %r" % (cid, label)
        window_class, type_bits, mask = KINDS[kind]
        g.equal(item["id"], cid, "id of %s" % what)
        g.equal(item["class"], window_class, "window class of %s" % what)
        g.equal(item["style"] & mask, type_bits, "kind (%s) of %s" % (kind, what))
        g.equal(item["rect"], rect, "position and size of %s" % what)
        if starts_group is not None:
            g.equal(bool(item["style"] & WS_GROUP), starts_group, "group start of %s" % what)
        g.equal(item["style"] & (WS_CHILD | WS_VISIBLE), WS_CHILD | WS_VISIBLE, "child and visible bits of %s" % what)
        if label is not None:
            g.equal(item["label"], label, "label of %s" % what)
    return dialog


def check_options_dialog(dll, g):
    check_dialog(dll, g, OPTIONS_DIALOG)
    # The ids the dialog procedure checks and reads, and the template it asks for.
    names = ["kOk", "kCancel"]
    c = source_constants("ui/OptionsDialog.cpp", names)
    g.equal(sorted(c), sorted(names), "constants found in ui/OptionsDialog.cpp")
    shared = ["ID_OPTIONS_DIALOG", "ID_INTERLACE_NONE", "ID_INTERLACE_ADAM7", "ID_FILTER_FIRST", "ID_FILTER_LAST"]
    g.equal(uses_ids("ui/OptionsDialog.cpp", shared), [], "shared ids that ui/OptionsDialog.cpp does not use")
    c.update({name: value for name, value in shared_ids().items() if name in shared})
    if len(c) == len(names) + len(shared):
        ids = [control[0] for control in OPTIONS_DIALOG["controls"] if control[0] != NO_ID]
        g.equal(c["ID_OPTIONS_DIALOG"], OPTIONS_DIALOG["id"], "template the options dialog runs")
        g.equal([c["kOk"], c["kCancel"]], ids[:2], "OK and Cancel ids")
        g.equal([c["ID_INTERLACE_NONE"], c["ID_INTERLACE_ADAM7"]], ids[2:4], "interlace button ids")
        g.equal(list(range(c["ID_FILTER_FIRST"], c["ID_FILTER_LAST"] + 1)), ids[4:], "filter button ids")
    else:
        g.expect(False, "ids missing from %s: %s" % (SHARED_IDS, sorted(set(shared) - set(c))))


def check_about_dialog(dll, g):
    dialog = check_dialog(dll, g, ABOUT_DIALOG)
    g.equal(uses_ids("ui/About.cpp", ["ID_ABOUT_DIALOG"]), [], "shared ids that ui/About.cpp does not use")
    g.equal(shared_ids().get("ID_ABOUT_DIALOG"), ABOUT_DIALOG["id"], "template the about box runs")
    if dialog is not None and len(dialog["controls"]) > 1:
        maker = dialog["controls"][1]["label"]
        g.expect(isinstance(maker, str) and TEAM in maker, "the about box's maker line %r does not name the %s team"
                 % (maker, TEAM))
        g.expect(all(c["style"] & 0x1F == 0x1 for c in dialog["controls"]), "every about text is centred")


def check_strings(dll, g):
    data = dll.resource(RT_STRING, ABOUT_STRING_ID // 16 + 1)
    if not g.expect(data is not None, "no string block for string %d" % ABOUT_STRING_ID):
        return
    strings = parse_string_block(data)
    index = ABOUT_STRING_ID % 16
    m = ABOUT_STRING.match(strings[index])
    if g.expect(m is not None, "string %d: %r" % (ABOUT_STRING_ID, strings[index])):
        g.expect(TEAM in m.group("maker"), "the about string's maker line does not name the %s team" % TEAM)
    g.equal([i for i, s in enumerate(strings) if s and i != index], [], "other strings in the block")


def check_version(dll, g):
    data = dll.resource(RT_VERSION, 1)
    if not g.expect(data is not None, "no version block 1"):
        return
    key, _, fixed, children = parse_version_node(Reader(data))
    g.equal(key, "VS_VERSION_INFO", "version root key")
    fields = struct.unpack("<13I", fixed)
    g.equal(fields[0], 0xFEEF04BD, "fixed version signature")
    names = ["FileVersionMS", "FileVersionLS", "ProductVersionMS", "ProductVersionLS", "FileFlagsMask",
             "FileFlags", "FileOS", "FileType", "FileSubtype"]
    g.equal(dict(zip(names, fields[2:11])), FIXED_VERSION, "fixed version fields")
    blocks = {child[0]: child for child in children}
    g.equal(sorted(blocks), ["StringFileInfo", "VarFileInfo"], "version sub-blocks")
    tables = blocks.get("StringFileInfo", (None, None, None, []))[3]
    g.equal([t[0] for t in tables], [VERSION_BLOCK], "string tables")
    strings = {entry[0]: version_text(entry[2]) for t in tables for entry in t[3]}
    g.equal(sorted(strings), sorted(VERSION_STRINGS), "version string keys")
    for name, expected in VERSION_STRINGS.items():
        value = strings.get(name)
        if expected is None:
            g.expect(value is not None and TEAM in value, "%s %r does not name the %s team" % (name, value, TEAM))
        else:
            g.equal(value, expected, "version string %s" % name)
    variables = {entry[0]: entry[2] for entry in blocks.get("VarFileInfo", (None, None, None, []))[3]}
    translation = variables.get("Translation", b"")
    g.equal(list(struct.unpack("<%dH" % (len(translation) // 2), translation)), TRANSLATION, "translation")


GROUPS = [
    ("image", check_image), ("hardening", check_hardening), ("export", check_exports), ("imports", check_imports),
    ("stack realigned at every entry", check_stack_realignment),
    ("resource inventory and languages", check_inventory), ("property list", check_property_list),
    ("module info, marker and language word", check_small_resources), ("terminology", check_terminology),
    ("options dialog template", check_options_dialog), ("about dialog template", check_about_dialog),
    ("about string", check_strings), ("version block", check_version),
]


def main(argv):
    if len(argv) != 2:
        print("usage: check_dll.py PATH/TO/pngformat.dll", file=sys.stderr)
        return 2
    tally = Tally("check_dll")
    if shutil.which("i686-w64-mingw32-g++") is None:
        tally.skip("every DLL check", "the mingw-w64 cross compiler is not installed (bash scripts/setup.sh win32)")
        return tally.end()
    try:
        import pefile
    except ImportError:
        tally.skip("every DLL check", "pefile cannot be imported by %s (Debian's python3-pefile, run by "
                   "/usr/bin/python3)" % sys.executable)
        return tally.end()
    path = argv[1]
    if not os.path.isfile(path):
        tally.check("the DLL", ["%s was not built" % path])
        return tally.end()
    dll = Dll(pefile.PE(path))
    dll.path = path
    for name, run in GROUPS:
        g = Group(name)
        try:
            run(dll, g)
        except (ValueError, struct.error, UnicodeDecodeError, IndexError, KeyError) as e:
            g.faults.append("could not decode: %s" % e)
        tally.check(name, g.faults)
    return tally.end()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
