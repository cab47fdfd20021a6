// A real picture made ready for a save: decoded by libpng to 8-bit samples, palettes expanded and
// transparency made an alpha plane, as the host would hold the document.
#pragma once

#include <string>
#include <vector>

#include "SaveImage.h"

namespace bench {

// Fills *pixels and *image (mode, size, planes, colour type to write; image->pixels points into
// *pixels); answers false when libpng cannot read the file.
bool LoadForSave(const std::string& path, std::vector<uint8_t>* pixels, SaveImage* image);

}  // namespace bench
