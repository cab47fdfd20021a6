// The host's layout of a PNG image: the row size the plug-in describes and every rival must produce.
//
// 16-bit samples are cut to 8 bits, gray of 2 and 4 bits is scaled to 8, palette indices of fewer
// than 8 bits are unpacked to a byte each, and 1-bit gray stays packed eight pixels to a byte.
#pragma once

#include <cstdint>

namespace bench {

inline int32_t HostRowBytes(uint8_t colourType, uint8_t bitDepth, int32_t width) {
  if (colourType == 0 && bitDepth == 1) return (width + 7) / 8;
  const int planes = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
  return planes * width;
}

inline int64_t HostImageBytes(uint8_t colourType, uint8_t bitDepth, int32_t width, int32_t height) {
  return int64_t{HostRowBytes(colourType, bitDepth, width)} * height;
}

}  // namespace bench
