// Where a read of the image data through the plug-in ends, told from plughost's own inflate of the
// file's IDAT chunks, walked as the plug-in walks them.
#pragma once

#include <cstdint>
#include <string>

#include "PngLookTypes.h"

// Fills `look->data` from the file at `path` once its chunks have been walked.
void LookAtImageData(const std::string& path, PngLook* look);
// The bytes the plug-in inflates for the image: one filter byte and the packed samples of every
// row, of every Adam7 pass that is not empty when the image is interlaced.
uint64_t ImageBytes(const PngLook& look);
