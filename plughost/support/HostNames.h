// File names in plughost's messages and JSON lines: a name is any bytes but NUL, an escape sequence
// or a byte that is not UTF-8 included, and neither may reach a terminal or break a JSON line.
#pragma once

#include <string>

#include "HostExport.h"

namespace plughost {

// A file name as plughost's messages show it: control bytes, DEL, the C1 controls and bytes that
// are not UTF-8 as \xHH, everything else (other UTF-8 letters, the backslash of a Windows path) as
// it is. For people to read, not to parse back.
PLUGHOST_API std::string NameWords(const std::string& name);
// A file name as a JSON string, quotes included, reversibly: a name that is UTF-8 is written as
// JSON writes any text; each byte of a name that is not part of a UTF-8 sequence becomes the lone
// surrogate U+DC80 to U+DCFF (\udcHH), as Python's "surrogateescape" spells it, so that two names
// that differ never come out the same, and os.fsencode(json.loads(...)) gives the bytes back.
PLUGHOST_API std::string JsonName(const std::string& name);

}  // namespace plughost
