// Row geometry shared by the reader and the writer: Adam7 passes and the filters' pixel size.
#pragma once

#include <cstdint>

#include "frame/Globals.h"

// Pixels in one row of the current pass, or 0 when the pass is empty for this image.
uint32_t PassPixelCount(const PngGlobals* g);

// Bytes of one row of the current pass without its filter byte; 0 for an empty pass.
int32_t PassRowBytes(const PngGlobals* g);

// Bytes per complete pixel, at least 1: the distance to the "left" byte in the filters.
int32_t FilterBytesPerPixel(const PngGlobals* g);
