// spng's reading of a file into the host's layout, progressive where the file is not interlaced.
#include "SpngOpen.h"

#include <spng.h>

#include <cstdio>
#include <vector>

namespace bench {

namespace {

// spng's output format that matches the host's layout, or 0 where it has none. 8-bit files and
// packed 1-bit gray are taken as they are in the file; 16-bit ones through spng's 8-bit outputs.
int HostFormat(uint8_t colourType, uint8_t bitDepth) {
  if (bitDepth == 8 || (colourType == 0 && bitDepth == 1)) return SPNG_FMT_PNG;
  if (colourType == 0 && bitDepth < 8) return SPNG_FMT_G8;
  if (bitDepth == 16 && colourType == 2) return SPNG_FMT_RGB8;
  if (bitDepth == 16 && colourType == 6) return SPNG_FMT_RGBA8;
  return 0;
}

SpngOutcome Decode(spng_ctx* ctx, RowHash* hash) {
  spng_ihdr ihdr;
  if (spng_get_ihdr(ctx, &ihdr) != 0) return SpngOutcome::Failed;
  const int format = HostFormat(ihdr.color_type, ihdr.bit_depth);
  if (format == 0) return SpngOutcome::NoLayout;
  size_t size = 0;
  if (spng_decoded_image_size(ctx, format, &size) != 0 || ihdr.height == 0) return SpngOutcome::Failed;
  const size_t rowBytes = size / ihdr.height;
  if (ihdr.interlace_method != 0) {
    std::vector<uint8_t> image(size);
    if (spng_decode_image(ctx, image.data(), size, format, 0) != 0) return SpngOutcome::Failed;
    if (hash != nullptr)
      for (uint32_t y = 0; y < ihdr.height; ++y) HashRow(hash, image.data() + rowBytes * y, rowBytes);
    return SpngOutcome::Done;
  }
  if (spng_decode_image(ctx, nullptr, 0, format, SPNG_DECODE_PROGRESSIVE) != 0) return SpngOutcome::Failed;
  std::vector<uint8_t> row(rowBytes);
  int code = 0;
  do {
    code = spng_decode_row(ctx, row.data(), rowBytes);
    if (code != 0 && code != SPNG_EOI) return SpngOutcome::Failed;
    if (hash != nullptr) HashRow(hash, row.data(), rowBytes);
  } while (code != SPNG_EOI);
  return SpngOutcome::Done;
}

}  // namespace

bool SpngHasHostLayout(uint8_t colourType, uint8_t bitDepth) { return HostFormat(colourType, bitDepth) != 0; }

SpngOutcome SpngOpenFile(const std::string& path, RowHash* hash) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return SpngOutcome::Failed;
  spng_ctx* ctx = spng_ctx_new(0);
  SpngOutcome outcome = SpngOutcome::Failed;
  if (ctx != nullptr && spng_set_png_file(ctx, file) == 0) outcome = Decode(ctx, hash);
  spng_ctx_free(ctx);
  std::fclose(file);
  return outcome;
}

}  // namespace bench
