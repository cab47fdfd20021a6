// Row reconstruction: reverses a row's PNG scanline filter in place and records the file's filter.
#include <cstdlib>

#include "read/Reader.h"

namespace {

// Filter arithmetic is modulo 256: the sum is cut to a byte on purpose.
inline uint8_t AddMod256(uint8_t x, int predictor) { return static_cast<uint8_t>(x + predictor); }

inline int PaethPredictor(int a, int b, int c) {
  int p = a + b - c;
  int pa = std::abs(p - a);
  int pb = std::abs(p - b);
  int pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  if (pb <= pc) return b;
  return c;
}

void RecordFilter(PngGlobals* g, uint8_t type, bool interlacedFile) {
  PngFileInfo* info = FileInfo(g);
  if (interlacedFile || info->filterChoice == FilterUnset) {
    info->filterChoice = type;
  } else if (info->filterChoice != type) {
    info->filterChoice = FilterAdaptive;
  }
}

}  // namespace

int32_t FilterBytesPerPixel(const PngGlobals* g) {
  const PngFileInfo* info = static_cast<const PngFileInfo*>(*g->record->fileInfoHandle);
  int32_t bpp = (static_cast<int32_t>(info->bitDepth) * g->channelCount + 7) / 8;
  return bpp < 1 ? 1 : bpp;
}

void Unfilter(uint8_t type, uint8_t* cur, const uint8_t* prior, int32_t length, int32_t bpp) {
  const int32_t head = bpp < length ? bpp : length;
  switch (type) {
    case 1:
      for (int32_t i = bpp; i < length; ++i) cur[i] = AddMod256(cur[i], cur[i - bpp]);
      break;
    case 2:
      for (int32_t i = 0; i < length; ++i) cur[i] = AddMod256(cur[i], prior[i]);
      break;
    case 3:
      for (int32_t i = 0; i < head; ++i) cur[i] = AddMod256(cur[i], prior[i] / 2);
      for (int32_t i = bpp; i < length; ++i) cur[i] = AddMod256(cur[i], (cur[i - bpp] + prior[i]) / 2);
      break;
    case 4:
      // With no left neighbour a = c = 0, so the byte above always wins (or ties at 0).
      for (int32_t i = 0; i < head; ++i) cur[i] = AddMod256(cur[i], PaethPredictor(0, prior[i], 0));
      for (int32_t i = bpp; i < length; ++i)
        cur[i] = AddMod256(cur[i], PaethPredictor(cur[i - bpp], prior[i], prior[i - bpp]));
      break;
    default:
      // None, and the types 5 to 255 that no writer should produce: the row is used as inflated.
      break;
  }
}

void UnfilterRow(PngGlobals* g) {
  const uint8_t type = g->rowBuffer[0];
  RecordFilter(g, type, false);
  Unfilter(type, g->rowBuffer + 1, g->previousRow + 1, g->compressedRowBytes, FilterBytesPerPixel(g));
}

void UnfilterPassRow(PngGlobals* g) {
  const uint8_t type = g->rowBuffer[0];
  RecordFilter(g, type, true);
  Unfilter(type, g->rowBuffer + 1, g->previousRow + 1, g->passRowBytes, FilterBytesPerPixel(g));
}
