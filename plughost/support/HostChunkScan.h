// The host's own look at a PNG file's chunk headers, independent of the plug-in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "HostCore.h"

namespace plughost {

// Entries of the first PLTE chunk before the first IDAT (length / 3, at most 256); 0 when there
// is none or the bytes are not a PNG file.
PLUGHOST_API int PaletteEntryCount(const std::vector<uint8_t>& file);
PLUGHOST_API int PaletteEntryCountOfFile(const std::string& path);

}  // namespace plughost
