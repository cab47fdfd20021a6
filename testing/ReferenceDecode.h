// The reference a successful open is held to: libpng's reading of the same bytes, laid out as the
// host receives rows from the plug-in (8-bit samples, 1-bit gray packed, indices one to a byte).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace harness {

struct ReferenceImage {
  bool ok = false;  // libpng read every row
  int16_t mode = 0;
  int32_t width = 0, height = 0, planes = 0, rowStride = 0;
  bool interlaced = false;
  std::vector<uint8_t> pixels;   // height rows of rowStride bytes
  std::vector<uint8_t> palette;  // red, green, blue of each entry of the first PLTE (256 at most)
  std::string why;               // libpng's reason, when it refused the file
};

// libpng reads leniently here (CRCs and benign errors pass) but refuses what it cannot decode.
// Images of more than `maxBytes` bytes are not decoded (ok stays false). The bits of a bitmap row
// after its last pixel are the file's, as the host receives them.
ReferenceImage DecodeReference(const uint8_t* data, size_t size, int64_t maxBytes);

// Clears the bits after the last pixel of each row of a packed bitmap: they are no pixel's.
void MaskBitmapPadding(std::vector<uint8_t>* rows, int32_t width, int32_t height);

}  // namespace harness
