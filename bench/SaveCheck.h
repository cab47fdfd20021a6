// The check that a saved file decodes, through libpng, to the pixels that were saved.
#pragma once

#include <string>

#include "RowHash.h"

namespace bench {

// Decodes the file with libpng (8-bit samples as they are, Adam7 put together) and compares the
// rows' fingerprint with `expected`; says what differs in *why.
bool DecodesTo(const std::string& path, const RowHash& expected, std::string* why);

}  // namespace bench
