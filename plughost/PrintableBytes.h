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

// File names made safe the same way, in messages and JSON lines.
#include "HostNames.h"
