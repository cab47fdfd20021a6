"""Whether a function of a built module realigns its stack before it does anything else: the
instruction `and $0xfffffff0,%esp` (or a wider mask) comes before its first call, jump or return.
Functions that a host or the system calls into must, since such a caller may keep only 4-byte
alignment while the code inside spills to 16-byte-aligned stack slots."""

import re
import subprocess

# How far into a function the realignment may come: its prologue saves a few registers first.
PROLOGUE_BYTES = 64
ALIGNING = re.compile(r"\band[l]?\s+\$0xf+[0-9a-f]?0,%esp\b")
LEAVING = re.compile(r"\b(call|jmp|ret|lret)[lw]?\b")


def prologue(objdump, path, address):
    """The first instructions of the function at `address` (a virtual address), as objdump shows them."""
    done = subprocess.run([objdump, "-d", "--no-show-raw-insn", "--start-address=0x%x" % address,
                           "--stop-address=0x%x" % (address + PROLOGUE_BYTES), path],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True)
    lines = []
    for line in done.stdout.decode().splitlines():
        m = re.match(r"^\s*[0-9a-f]+:\s+(.*)$", line)
        if m:
            lines.append(m.group(1).strip())
    return lines


def realigns(objdump, path, address):
    """(True, instructions) when the function at `address` realigns before it calls, jumps or returns."""
    lines = prologue(objdump, path, address)
    for text in lines:
        if ALIGNING.search(text):
            return True, lines
        if LEAVING.match(text):
            return False, lines
    return False, lines


def symbol_addresses(nm, path, wanted):
    """{name: address} of the symbols whose (possibly decorated) names contain one of `wanted`."""
    out = subprocess.run([nm, "--defined-only", path], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         check=True).stdout.decode()
    found = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) < 3 or parts[1] not in "tT":
            continue
        for name in wanted:
            if name in parts[2]:
                found.setdefault(name, int(parts[0], 16))
    return found
