// The reference decoder as a program: libpng's reading of a PNG file, laid out as the host receives it.
//
// Usage: png_oracle IN.png RAW_OUT PALETTE_OUT
// Writes the image rows in the host's layout to RAW_OUT, the 768 bytes of colour tables to
// PALETTE_OUT, and one line of JSON with mode, width, height, planes, rowStride, interlace and
// paletteCount to stdout. Exit 0 on success, 1 when libpng refuses the file (reason on stderr),
// 2 on a usage or file error. The decoding itself (and the host's chunk rules it applies) is the one
// the fuzz targets and the robustness sweeps use, testing/ReferenceDecode.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "host/FormatParams.h"
#include "testing/ReferenceDecode.h"

namespace {

bool WriteFile(const char* path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  const bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

const char* ModeName(int16_t mode) {
  switch (mode) {
    case ModeBitmap: return "bitmap";
    case ModeGrayscale: return "grayscale";
    case ModeIndexed: return "indexed";
    default: return "rgb";
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: png_oracle IN.png RAW_OUT PALETTE_OUT\n");
    return 2;
  }
  FILE* f = std::fopen(argv[1], "rb");
  if (!f) {
    std::fprintf(stderr, "png_oracle: cannot open %s\n", argv[1]);
    return 2;
  }
  std::vector<uint8_t> file;
  uint8_t block[65536];
  size_t got;
  while ((got = std::fread(block, 1, sizeof block, f)) > 0) file.insert(file.end(), block, block + got);
  std::fclose(f);

  const harness::ReferenceImage image =
      harness::DecodeReference(file.data(), file.size(), std::numeric_limits<int64_t>::max());
  if (!image.ok) {
    std::fprintf(stderr, "png_oracle: %s\n", image.why.c_str());
    return 1;
  }
  // The colour tables: red, green and blue of 256 entries each, the palette's entries first.
  uint8_t tables[768] = {};
  const size_t count = image.palette.size() / 3;
  for (size_t i = 0; i < count; ++i) {
    tables[i] = image.palette[3 * i];
    tables[256 + i] = image.palette[3 * i + 1];
    tables[512 + i] = image.palette[3 * i + 2];
  }
  if (!WriteFile(argv[2], image.pixels.data(), image.pixels.size()) || !WriteFile(argv[3], tables, sizeof tables)) {
    std::fprintf(stderr, "png_oracle: cannot write the output\n");
    return 2;
  }
  std::printf(
      "{\"mode\":\"%s\",\"width\":%d,\"height\":%d,\"planes\":%d,\"rowStride\":%d,\"interlace\":%d,"
      "\"paletteCount\":%zu}\n",
      ModeName(image.mode), image.width, image.height, image.planes, image.rowStride, image.interlaced ? 1 : 0, count);
  return 0;
}
