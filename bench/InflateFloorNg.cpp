// zlib-ng's inflate floor: the whole stream into a 64 KiB buffer, again and again; and the limit,
// the whole stream into the whole image in one call.
#include <cstring>

#include "InflateFloor.h"
#include "png/Compression.h"

namespace bench {

int64_t InflateAllZlibNg(const CompressedImage& image, std::vector<uint8_t>* buffer) {
  buffer->resize(65536);
  zng_stream z;
  std::memset(&z, 0, sizeof z);
  if (zng_inflateInit(&z) != Z_OK) return -1;
  z.next_in = image.stream.data();
  z.avail_in = static_cast<uint32_t>(image.stream.size());
  int32_t code = Z_OK;
  while (code == Z_OK) {
    z.next_out = buffer->data();
    z.avail_out = static_cast<uint32_t>(buffer->size());
    code = zng_inflate(&z, Z_NO_FLUSH);
  }
  const int64_t produced = code == Z_STREAM_END ? static_cast<int64_t>(z.total_out) : -1;
  zng_inflateEnd(&z);
  return produced;
}

int64_t InflateOnceZlibNg(const CompressedImage& image, std::vector<uint8_t>* buffer) {
  buffer->resize(static_cast<size_t>(image.inflatedBytes));
  zng_stream z;
  std::memset(&z, 0, sizeof z);
  if (zng_inflateInit(&z) != Z_OK) return -1;
  z.next_in = image.stream.data();
  z.avail_in = static_cast<uint32_t>(image.stream.size());
  z.next_out = buffer->data();
  z.avail_out = static_cast<uint32_t>(buffer->size());
  const int32_t code = zng_inflate(&z, Z_FINISH);
  const int64_t produced = code == Z_STREAM_END ? static_cast<int64_t>(z.total_out) : -1;
  zng_inflateEnd(&z);
  return produced;
}

}  // namespace bench
