// spng's reading of a file into the host's layout, where spng has an output format for it: the
// second rival of the plug-in's open.
#pragma once

#include <cstdint>
#include <string>

#include "RowHash.h"

namespace bench {

enum class SpngOutcome { Done, Failed, NoLayout };

// Whether spng can deliver the host's layout for this colour type and depth: it has no output
// that unpacks indices below 8 bits, and none for 16-bit gray.
bool SpngHasHostLayout(uint8_t colourType, uint8_t bitDepth);

// Reads the file at `path` with spng into the host's layout, a row at a time (Adam7: whole), rows
// discarded or fingerprinted into *hash.
SpngOutcome SpngOpenFile(const std::string& path, RowHash* hash);

}  // namespace bench
