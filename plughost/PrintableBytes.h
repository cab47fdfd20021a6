// Bytes taken from a file, made safe for a terminal and for a JSON line: a chunk type or a text
// keyword can hold any byte, an escape sequence or an invalid UTF-8 sequence included.
#pragma once

#include <string>

// A chunk type as plughost prints it: its letters as they are, every other byte as \xHH, so that
// "IDAT" stays "IDAT" and the four bytes 9A 'a' 'B' 'c' become "\x9aaBc".
std::string ChunkTypeWords(const std::string& type);
// A keyword of a text chunk, which PNG writes in Latin-1: printable ASCII as it is, the Latin-1
// letters and signs (0xA0 to 0xFF) as UTF-8, control bytes, DEL, 0x80 to 0x9F and the backslash
// as \xHH.
std::string LatinTextWords(const std::string& bytes);
// A file name as plughost's messages show it: control bytes, DEL, the C1 controls and bytes that
// are not UTF-8 as \xHH, everything else (other UTF-8 letters, the backslash of a Windows path) as
// it is. For people to read, not to parse back.
std::string NameWords(const std::string& name);
// A file name as a JSON string, quotes included, reversibly: a name that is UTF-8 is written as
// JSON writes any text; each byte of a name that is not part of a UTF-8 sequence becomes the lone
// surrogate U+DC80 to U+DCFF (\udcHH), as Python's "surrogateescape" spells it, so that two names
// that differ never come out the same, and os.fsencode(json.loads(...)) gives the bytes back.
std::string JsonName(const std::string& name);
