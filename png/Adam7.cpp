// Row geometry shared by the reader and the writer: Adam7 passes and the filters' pixel size.
#include "png/Adam7.h"

uint32_t PassPixelCount(const PngGlobals* g) {
  const PngFileInfo* info = FileInfo(g);
  const uint32_t width = info->width;
  const uint32_t height = info->height;
  const int p = g->pass;
  const uint32_t column = static_cast<uint32_t>(g->passColumnStart[p]);
  const uint32_t row = static_cast<uint32_t>(g->passRowStart[p]);
  // Tested before the subtraction below, which is unsigned: an image 4 wide with a pass starting
  // at column 4 would wrap to a huge count instead of giving 0.
  if (column + 1 > width || row + 1 > height) return 0;
  // Rounds up: width 10, start 1, step 4 gives 8 / 4 + 1 = 3, columns 1, 5 and 9.
  return (width - column - 1) / static_cast<uint32_t>(g->passColumnStep[p]) + 1;
}

int32_t PassRowBytes(const PngGlobals* g) {
  const uint32_t pixels = PassPixelCount(g);
  if (pixels == 0) return 0;
  const PngFileInfo* info = FileInfo(g);
  const uint32_t depth = info->bitDepth;
  // The last partly filled byte counts: 9 pixels of 1 bit give 8 / 8 + 1 = 2.
  if (depth < 8) return static_cast<int32_t>((depth * (pixels - 1)) / 8 + 1);
  return static_cast<int32_t>((depth / 8) * static_cast<uint32_t>(g->channelCount) * pixels);
}

// Steps before it tests, so the current pass is always left; the bound comes first so that the
// pass tables are not read past pass 6.
bool AdvancePass(PngGlobals* g) {
  do {
    ++g->pass;
  } while (g->pass <= 6 && PassRowBytes(g) <= 0);
  if (g->pass > 6) return false;
  g->passRow = g->passRowStart[g->pass];
  return true;
}

int32_t FilterBytesPerPixel(const PngGlobals* g) {
  const PngFileInfo* info = FileInfo(g);
  int32_t bpp = (static_cast<int32_t>(info->bitDepth) * g->channelCount + 7) / 8;
  return bpp < 1 ? 1 : bpp;
}
