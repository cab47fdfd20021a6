// The host's layout of a PNG image: the row size the plug-in describes and every rival must produce.
//
// 16-bit samples are cut to 8 bits, gray of 2 and 4 bits is scaled to 8, palette indices of fewer
// than 8 bits are unpacked to a byte each, and 1-bit gray stays packed eight pixels to a byte.
#pragma once

#include <cstdint>

#include "host/PngFormat.h"

namespace bench {

inline int32_t HostRowBytes(uint8_t colourType, uint8_t bitDepth, int32_t width) {
  if (IsBitmap(colourType, bitDepth)) return (width + 7) / 8;
  // A number that is no colour type is measured as one sample a pixel.
  const int planes = ChannelsOf(colourType) > 0 ? ChannelsOf(colourType) : 1;
  return planes * width;
}

inline int64_t HostImageBytes(uint8_t colourType, uint8_t bitDepth, int32_t width, int32_t height) {
  return int64_t{HostRowBytes(colourType, bitDepth, width)} * height;
}

}  // namespace bench
