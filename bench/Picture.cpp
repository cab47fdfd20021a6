// Synthetic picture content: smooth waves plus hashed noise, computed a row at a time.
#include "Picture.h"

#include <cmath>

#include "host/PngFormat.h"

namespace bench {

namespace {

// Length of each channel's diagonal table, which PictureRow indexes modulo this value.
const int kDiagonalPeriod = 4096;
const double kPi = 3.14159265358979323846;

// A cheap integer hash: the noise must not repeat along a row or down a column.
inline uint32_t Mix(uint32_t x, uint32_t y, uint32_t c, uint32_t seed) {
  // Unsigned arithmetic wraps by definition, so the same coordinates and seed give the same noise
  // on every platform.
  uint32_t h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u ^ (c + 1) * 0xC2B2AE3Du ^ seed * 0x27D4EB2Fu;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  return h;
}

// The 4 x 4 ordered-dither thresholds that turn a smooth 1-bit picture into a halftone.
const uint8_t kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

inline int32_t Clamp16(int32_t v) { return v < 0 ? 0 : v > 65535 ? 65535 : v; }

}  // namespace

int32_t PngRowBytes(uint8_t colourType, uint8_t bitDepth, int32_t width) {
  // The product is taken in 64 bits so that wide rows don't overflow, then rounded up to whole
  // bytes: 10 one-bit pixels of one channel need (10 + 7) / 8 = 2.
  const int64_t bits = int64_t{bitDepth} * ChannelsOf(colourType) * width;
  return static_cast<int32_t>((bits + 7) / 8);
}

// Does the costly sine work that depends on the column or the diagonal once per picture, leaving
// PictureRow one sine per channel and row plus table lookups.
Picture MakePicture(const PictureRecipe& recipe) {
  Picture p;
  p.recipe = recipe;
  p.channels = ChannelsOf(recipe.colourType);
  const int32_t w = recipe.width;
  p.columnWave.resize(static_cast<size_t>(p.channels) * static_cast<size_t>(w));
  p.diagonalWave.resize(static_cast<size_t>(p.channels) * kDiagonalPeriod);
  const double scale = recipe.width > 256 ? 1.0 : 0.25;  // icons get a few waves across, not a fraction of one
  for (int c = 0; c < p.channels; ++c) {
    // Seeds 97 apart share the same waves; their noise still differs, since Mix takes the whole
    // seed.
    const double phase = (recipe.seed % 97) * 0.13 + c * 1.7;
    // For channel 0, a width of 1920 gives a period of about 1485 pixels, and a width of 64 about
    // 20. The added 8 keeps the period well above zero for tiny images.
    const double period = (w / (1.3 + 0.7 * c)) * scale + 8;
    for (int32_t x = 0; x < w; ++x) {
      // Runs from 0 at the left edge to 1 at the right; a one-pixel width divides by 1 instead of
      // 0.
      const double t = static_cast<double>(x) / (w > 1 ? w - 1 : 1);
      const double v = 15000 * std::sin(2 * kPi * x / period + phase) + 9000 * t +
                       3000 * std::sin(2 * kPi * x / (period / 5.3) + 2 * phase);
      p.columnWave[static_cast<size_t>(c) * w + x] = static_cast<int32_t>(v);
    }
    // Channel c completes exactly 2 + c waves over the table, so the lookup wraps from the last
    // entry to the first without a visible seam.
    for (int i = 0; i < kDiagonalPeriod; ++i)
      p.diagonalWave[static_cast<size_t>(c) * kDiagonalPeriod + i] =
          static_cast<int32_t>(5000 * std::sin(2 * kPi * i / (kDiagonalPeriod / (2.0 + c)) + phase));
    p.rowPeriod[c] = (recipe.height / (1.1 + 0.5 * c)) * scale + 8;
    p.rowPhase[c] = phase * 0.7;
  }
  return p;
}

// The output depends only on the picture and y, so rows can be asked for in any order, or more
// than once, with identical bytes.
void PictureRow(const Picture& p, int32_t y, uint8_t* out) {
  const PictureRecipe& s = p.recipe;
  const int32_t w = s.width;
  int32_t rowTerm[4] = {};
  for (int c = 0; c < p.channels; ++c)
    rowTerm[c] = 30000 + static_cast<int32_t>(14000 * std::sin(2 * kPi * y / p.rowPeriod[c] + p.rowPhase[c]));
  // The alpha channel is smoother than the colour: soft edges, little noise.
  const bool alpha = s.colourType == 4 || s.colourType == 6;
  auto sample = [&](int32_t x, int c) {
    const int32_t smooth = p.columnWave[static_cast<size_t>(c) * w + x] + rowTerm[c] +
                           p.diagonalWave[static_cast<size_t>(c) * kDiagonalPeriod + (x + y) % kDiagonalPeriod];
    // The low 11 bits, 0 to 2047, are centred to -1024 to 1023; the alpha channel's share is then
    // cut to an eighth.
    int32_t noise = static_cast<int32_t>(Mix(static_cast<uint32_t>(x), static_cast<uint32_t>(y),
                                             static_cast<uint32_t>(c), s.seed) & 0x7FF) - 0x400;
    if (alpha && c == p.channels - 1) noise /= 8;
    // The terms can add up to roughly -8000 or 77000, so the sum has to be clamped before it is
    // cut to bytes.
    return Clamp16(smooth + noise);
  };

  if (s.bitDepth == 16) {
    for (int32_t x = 0; x < w; ++x)
      for (int c = 0; c < p.channels; ++c) {
        const int32_t v = sample(x, c);
        *out++ = static_cast<uint8_t>(v >> 8);
        *out++ = static_cast<uint8_t>(v);
      }
    return;
  }
  if (s.bitDepth == 8) {
    for (int32_t x = 0; x < w; ++x)
      for (int c = 0; c < p.channels; ++c) *out++ = static_cast<uint8_t>(sample(x, c) >> 8);
    return;
  }
  // Below 8 bits: one channel, packed from the top bit; bits after the last pixel stay 0.
  const int depth = s.bitDepth;
  const int perByte = 8 / depth;
  const int32_t bytes = PngRowBytes(s.colourType, s.bitDepth, w);
  // Pixels are ORed into their bytes below, so whatever the caller's buffer held must be cleared
  // first.
  for (int32_t i = 0; i < bytes; ++i) out[i] = 0;
  for (int32_t x = 0; x < w; ++x) {
    int32_t v;
    if (depth == 1) {
      // The 4 x 4 cell repeats over the picture with thresholds from 8 to 248. An even brightness
      // of 128 exceeds those of entries 0 to 7 (8 to 120), so 8 of every 16 pixels are set.
      v = (sample(x, 0) >> 8) > kBayer[y & 3][x & 3] * 16 + 8 ? 1 : 0;
    } else {
      v = sample(x, 0) >> (16 - depth);
    }
    // At depth 2, pixel 5 is the second in byte 1: the shift is 8 - 2 * 2 = 4, which puts it in
    // bits 5 and 4.
    const int shift = 8 - depth * (x % perByte + 1);
    out[x / perByte] = static_cast<uint8_t>(out[x / perByte] | (v << shift));
  }
}

std::vector<uint8_t> PicturePalette(int entries) {
  std::vector<uint8_t> palette(static_cast<size_t>(entries) * 3);
  for (int i = 0; i < entries; ++i) {
    // Spreads the entries evenly over 0 to 255; a single entry gets 0 rather than a division by
    // zero. Entry 5 of 16 has v = 85 and becomes (85, 170, 83), the blue being 595 & 255.
    const int v = entries > 1 ? i * 255 / (entries - 1) : 0;
    palette[static_cast<size_t>(i) * 3] = static_cast<uint8_t>(v);
    palette[static_cast<size_t>(i) * 3 + 1] = static_cast<uint8_t>(255 - v);
    palette[static_cast<size_t>(i) * 3 + 2] = static_cast<uint8_t>((v * 7) & 255);
  }
  return palette;
}

}  // namespace bench
