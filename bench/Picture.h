// Synthetic picture content: photo-like smooth gradients with sensor-like noise, the same for a seed.
//
// Every sample is a sum of a few smooth waves and a hashed noise term, so that the filters have
// real prediction work and deflate sees the statistics of a photograph rather than of flat colour.
// The tables are sized by the width (and a fixed diagonal period) only: rows are computed one at a
// time, so that a generator or a save fed from this content holds nothing that grows with the height.
#pragma once

#include <cstdint>
#include <vector>

namespace bench {

struct PictureRecipe {
  int32_t width = 0;
  int32_t height = 0;
  uint8_t colourType = 2;  // the PNG colour type the rows are laid out for
  uint8_t bitDepth = 8;
  uint32_t seed = 1;
};

struct Picture {
  PictureRecipe recipe;
  int channels = 3;                   // samples per pixel in the PNG row
  std::vector<int32_t> columnWave;    // channels x width
  std::vector<int32_t> diagonalWave;  // channels x kDiagonalPeriod, indexed by (x + y)
  double rowPeriod[4] = {}, rowPhase[4] = {};
};

// The size of one row in the PNG's own layout: packed below 8 bits, two bytes a sample at 16.
int32_t PngRowBytes(uint8_t colourType, uint8_t bitDepth, int32_t width);

Picture MakePicture(const PictureRecipe& recipe);
// Row y in the PNG's own layout (16-bit samples big-endian), PngRowBytes bytes, padding bits 0.
void PictureRow(const Picture& picture, int32_t y, uint8_t* out);
// The palette of an indexed picture: `entries` RGB triples.
std::vector<uint8_t> PicturePalette(int entries);

}  // namespace bench
