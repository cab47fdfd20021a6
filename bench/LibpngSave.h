// libpng's writing of the same image with the same filter at zlib's default level: the rival of
// the plug-in's save.
#pragma once

#include <cstdio>

#include "SaveImage.h"

namespace bench {

// Writes `image` to `file` (open for writing, empty) with filter 0..4 for every row, or 5 libpng's
// adaptive choice among all five, which is also libpng's own default for 8-bit images that have no
// palette; flushes the stream before answering. zlib runs at its default level and, like the
// plug-in's, its default strategy.
bool LibpngSaveFile(const SaveImage& image, FILE* file, int filter);

}  // namespace bench
