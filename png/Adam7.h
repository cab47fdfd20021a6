// Row geometry shared by the reader and the writer: Adam7 passes and the filters' pixel size.
#pragma once

#include <cstdint>

#include "frame/Globals.h"

// Pixels in one row of the current pass, or 0 when the pass is empty for this image.
uint32_t PassPixelCount(const PngGlobals* g);

// Bytes of one row of the current pass without its filter byte; 0 for an empty pass.
int32_t PassRowBytes(const PngGlobals* g);

// Moves on to the next pass that has pixels in this image, its first row and column set; false
// when the seven passes are done (pass then stands past the last).
bool AdvancePass(PngGlobals* g);

// The progress total of an Adam7 image of `rowCount` rows: the seven passes together visit 15/8
// of the image's rows.
inline int32_t Adam7ProgressTotal(int32_t rowCount) { return rowCount * 15 / 8; }

// Bytes per complete pixel, at least 1: the distance to the "left" byte in the filters.
int32_t FilterBytesPerPixel(const PngGlobals* g);
