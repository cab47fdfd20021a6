// An image to save, as the host holds it: interleaved 8-bit planes, either all in memory or
// computed a row at a time from a synthetic picture.
#pragma once

#include <cstdint>
#include <vector>

#include "Picture.h"

namespace bench {

struct SaveImage {
  int16_t mode = 3;  // the host's image mode: ModeGrayscale or ModeRGB
  int32_t width = 0, height = 0, planes = 3;
  uint8_t colourType = 2;       // what the plug-in and libpng write it as
  const uint8_t* pixels = nullptr;  // every row, width * planes bytes each; or null:
  const Picture* picture = nullptr;  // rows computed on demand
};

inline int32_t SaveRowBytes(const SaveImage& image) { return image.width * image.planes; }

// Row y: a pointer into `pixels`, or the picture's row computed into *scratch.
inline const uint8_t* SaveRow(const SaveImage& image, int32_t y, std::vector<uint8_t>* scratch) {
  if (image.pixels != nullptr) return image.pixels + static_cast<size_t>(y) * static_cast<size_t>(SaveRowBytes(image));
  scratch->resize(static_cast<size_t>(SaveRowBytes(image)));
  PictureRow(*image.picture, y, scratch->data());
  return scratch->data();
}

}  // namespace bench
