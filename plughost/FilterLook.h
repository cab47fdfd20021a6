// plughost's own reading of a PNG file's row filter bytes: the image data inflated from its IDAT
// chunks and walked row by row (pass by pass for Adam7), to say which row holds a filter byte that
// is no filter type.
#pragma once

#include <string>

#include "PngLookTypes.h"

// "damaged: row 3 has filter type 9, ..." for the first row whose filter byte is above 4; "" when
// every row's byte is a filter type, or the image data cannot be read far enough to tell.
std::string FilterTypeProblem(const PngLook& look);
