/*
 * Wraps the system zlib behind plain vectors and byte pointers, so callers get checksums,
 * compressed streams and partial inflation without seeing zlib's types.
 */
#include "testing/SystemZlib.h"

#include <zlib.h>

namespace harness {
namespace systemzlib {

uint32_t Crc32(uint32_t crc, const uint8_t* data, size_t length) {
  return static_cast<uint32_t>(crc32_z(crc, data, length));
}

std::vector<uint8_t> Compress(const std::vector<uint8_t>& raw) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> out(size);
  compress(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
  out.resize(size);
  return out;
}

size_t InflatedBytes(const uint8_t* stream, size_t count, size_t most) {
  std::vector<uint8_t> out(most + 1);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return 0;
  z.next_in = const_cast<Bytef*>(stream);
  z.avail_in = static_cast<uInt>(count);
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  // Sync flush gives out all it can from a cut-off stream; the space left, not the return code,
  // yields the count.
  inflate(&z, Z_SYNC_FLUSH);
  const size_t got = out.size() - z.avail_out;
  inflateEnd(&z);
  return got;
}

}  // namespace systemzlib
}  // namespace harness
