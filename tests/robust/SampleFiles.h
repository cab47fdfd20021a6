// The small valid files that the robustness sweeps start from, with scanlines of random bytes behind
// random filter types (any such bytes reconstruct to some image, so each file is valid).
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "testing/PngBuilder.h"

namespace robust {

struct SampleFile {
  std::string name;
  std::vector<uint8_t> bytes;
};

// Bytes of one scanline of `pixels` pixels of `bitsPerPixel` bits, without the filter byte.
inline size_t ScanlineBytes(uint32_t pixels, uint32_t bitsPerPixel) { return (pixels * bitsPerPixel + 7) / 8; }

// The scanlines of a width x height image, each behind a random filter type; Adam7's seven
// passes one after the other when `interlace` is set, an empty pass contributing nothing.
inline std::vector<uint8_t> RandomScanlines(uint32_t width, uint32_t height, uint32_t bitsPerPixel, bool interlace,
                                            unsigned seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> raw;
  auto rows = [&](uint32_t count, uint32_t pixels) {
    if (pixels == 0) return;
    for (uint32_t y = 0; y < count; ++y) {
      raw.push_back(static_cast<uint8_t>(random() % 5));
      for (size_t i = 0; i < ScanlineBytes(pixels, bitsPerPixel); ++i) raw.push_back(static_cast<uint8_t>(random()));
    }
  };
  if (!interlace) {
    rows(height, width);
    return raw;
  }
  const uint32_t start[7][2] = {{0, 0}, {4, 0}, {0, 4}, {2, 0}, {0, 2}, {1, 0}, {0, 1}};  // column, row
  const uint32_t step[7][2] = {{8, 8}, {8, 8}, {4, 8}, {4, 4}, {2, 4}, {2, 2}, {1, 2}};
  for (int p = 0; p < 7; ++p) {
    const uint32_t pixels = width > start[p][0] ? (width - start[p][0] + step[p][0] - 1) / step[p][0] : 0;
    const uint32_t count = height > start[p][1] ? (height - start[p][1] + step[p][1] - 1) / step[p][1] : 0;
    rows(count, pixels);
  }
  return raw;
}

// One file of the given format; a palette of 2^depth entries when the colour type has one, and
// with `ancillary` a few chunks the reader passes over (each one a seek) before the image data.
inline SampleFile MakeSample(uint32_t width, uint32_t height, uint8_t depth, uint8_t colourType, bool interlace,
                             size_t idatSize = 1 << 20, bool ancillary = false) {
  const uint32_t channels = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
  const unsigned seed = width * 131u + height * 17u + depth * 7u + colourType + (interlace ? 1000u : 0u);
  std::vector<std::pair<std::string, std::vector<uint8_t>>> extra;
  if (colourType == 3) {
    std::vector<uint8_t> palette(3u << depth);
    for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>(i * 37 + 11);
    extra.push_back({"PLTE", palette});
  }
  if (ancillary) {
    extra.push_back({"gAMA", {0, 0, 0xB1, 0x8F}});
    extra.push_back({"tEXt", {'T', 'i', 't', 'l', 'e', 0, 'x'}});
    extra.push_back({"prVt", std::vector<uint8_t>(40, 7)});
  }
  SampleFile file;
  file.name = "type " + std::to_string(colourType) + " depth " + std::to_string(depth) + " " +
              std::to_string(width) + "x" + std::to_string(height) + (interlace ? " Adam7" : "") +
              (ancillary ? " with ancillary chunks" : "");
  file.bytes = harness::png::File(harness::png::Header(width, height, depth, colourType, interlace ? 1 : 0),
                                  RandomScanlines(width, height, depth * channels, interlace, seed), extra, idatSize);
  return file;
}

// The handful of files the sweeps take: every palette depth, 16-bit gray, gray + alpha, RGBA and a
// bitmap, plain and Adam7, 16-bit RGB in many small IDAT chunks and RGBA behind ancillary chunks,
// small enough that a sweep of every byte stays quick.
inline std::vector<SampleFile> SweepSamples() {
  struct Format {
    uint8_t depth, colourType;
  };
  const Format formats[] = {{1, 3}, {2, 3}, {4, 3}, {8, 3}, {16, 0}, {8, 4}, {8, 6}, {1, 0}};
  std::vector<SampleFile> files;
  for (const Format& f : formats)
    for (bool interlace : {false, true}) files.push_back(MakeSample(9, 5, f.depth, f.colourType, interlace));
  // Image data in chunks of 13 bytes, so that changes fall on chunk boundaries inside the stream.
  files.push_back(MakeSample(6, 4, 16, 2, false, 13));
  files.push_back(MakeSample(6, 4, 16, 2, true, 13));
  // Chunks the reader passes over, whose lengths and names the changes hit too.
  files.push_back(MakeSample(7, 3, 8, 6, false, 1 << 20, true));
  return files;
}

}  // namespace robust
