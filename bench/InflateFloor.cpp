// The physical floor of an open: the IDAT payloads inflated into a buffer of one row.
#include "InflateFloor.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>

#include "Picture.h"
#include "host/PngFormat.h"

namespace bench {

namespace {

// PNG stores its integers big-endian. Each byte is widened to uint32_t first, because a plain
// uint8_t promotes to int and shifting 0x80 or more by 24 would reach the sign bit.
uint32_t Be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

// The bytes of all Adam7 pass rows, filter bytes included.
uint64_t InterlacedBytes(uint8_t colourType, uint8_t depth, uint32_t width, uint32_t height) {
  // Per Adam7 pass, x0 and y0 give the first column and row taken, dx and dy the step to the next
  // one.
  static const int x0[7] = {0, 4, 0, 2, 0, 1, 0}, dx[7] = {8, 8, 4, 4, 2, 2, 1};
  static const int y0[7] = {0, 0, 4, 0, 2, 0, 1}, dy[7] = {8, 8, 8, 4, 4, 2, 2};
  uint64_t total = 0;
  for (int p = 0; p < 7; ++p) {
    // A rounded-up division counts the pixels a pass takes: width 5 gives pass 1, which starts at
    // column 4, (5 - 4 + 7) / 8 = 1. The comparison comes first because width - x0 is unsigned and
    // would wrap for an image narrower than the pass's start.
    const uint32_t columns = width > static_cast<uint32_t>(x0[p]) ? (width - x0[p] + dx[p] - 1) / dx[p] : 0;
    const uint32_t rows = height > static_cast<uint32_t>(y0[p]) ? (height - y0[p] + dy[p] - 1) / dy[p] : 0;
    // A pass without pixels has no rows in the stream, so it must not add filter bytes either.
    if (columns == 0 || rows == 0) continue;
    total += uint64_t{rows} * (PngRowBytes(colourType, depth, static_cast<int32_t>(columns)) + 1u);
  }
  return total;
}

}  // namespace

bool GatherCompressedImage(const std::string& path, CompressedImage* image) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  std::vector<uint8_t> bytes;
  uint8_t block[65536];
  size_t n = 0;
  while ((n = std::fread(block, 1, sizeof block, file)) > 0) bytes.insert(bytes.end(), block, block + n);
  std::fclose(file);
  // 33 bytes are the 8-byte signature plus a whole IHDR chunk: 4 length, 4 type, 13 data and 4
  // CRC.
  if (bytes.size() < 33 || std::memcmp(bytes.data(), kFileSignature, 8) != 0) return false;
  image->stream.clear();
  size_t at = 8;
  // 12 is what a chunk carries besides its data: length, type and CRC. The CRC is stepped over,
  // not checked.
  while (at + 12 <= bytes.size()) {
    const uint32_t length = Be32(&bytes[at]);
    const uint8_t* type = &bytes[at + 4];
    if (at + 12 + length > bytes.size()) return false;
    const uint8_t* data = &bytes[at + 8];
    if (std::memcmp(type, "IHDR", 4) == 0) {
      const uint32_t width = Be32(data), height = Be32(data + 4);
      const uint8_t depth = data[8], colourType = data[9], interlace = data[12];
      image->width = static_cast<int32_t>(width);
      image->height = static_cast<int32_t>(height);
      image->colourType = colourType;
      image->bitDepth = depth;
      image->interlace = interlace;
      image->rowLength = static_cast<uint32_t>(PngRowBytes(colourType, depth, static_cast<int32_t>(width))) + 1;
      image->inflatedBytes = interlace ? InterlacedBytes(colourType, depth, width, height)
                                       : uint64_t{image->rowLength} * height;
    } else if (std::memcmp(type, "IDAT", 4) == 0) {
      // One zlib stream may be split between IDAT chunks at any byte, so the payloads are joined
      // without separators before inflating.
      image->stream.insert(image->stream.end(), data, data + length);
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      break;
    }
    at += 12 + length;
  }
  return image->rowLength != 0 && !image->stream.empty();
}

int64_t InflateAll(const CompressedImage& image, std::vector<uint8_t>* row) {
  row->resize(image.rowLength);
  z_stream z;
  // Zeroed zalloc and zfree make zlib use its own default allocator.
  std::memset(&z, 0, sizeof z);
  if (inflateInit(&z) != Z_OK) return -1;
  z.next_in = const_cast<Bytef*>(image.stream.data());
  z.avail_in = static_cast<uInt>(image.stream.size());
  int code = Z_OK;
  // Output restarts at the same row buffer each round, overwriting the last one, so only the count
  // survives. A truncated stream ends the loop too: with no input left, inflate reports
  // Z_BUF_ERROR and the result is -1.
  while (code == Z_OK) {
    z.next_out = row->data();
    z.avail_out = image.rowLength;
    code = inflate(&z, Z_NO_FLUSH);
  }
  const int64_t produced = code == Z_STREAM_END ? static_cast<int64_t>(z.total_out) : -1;
  inflateEnd(&z);
  return produced;
}

}  // namespace bench
