// libpng's reading of a file into the host's layout: the first rival of the plug-in's open.
#pragma once

#include <string>
#include "RowHash.h"

namespace bench {

// Reads the file at `path` with libpng, transformed to the host's layout (16 bits cut to the high
// byte, low-depth gray scaled, indices unpacked, 1-bit gray kept packed, no tRNS, no gamma). Rows
// are discarded, or fingerprinted into *hash when it is not null. Like any caller of libpng, each
// open allocates its own row (or, for Adam7, whole image). Answers false when libpng refuses the file.
bool LibpngOpenFile(const std::string& path, RowHash* hash);

}  // namespace bench
