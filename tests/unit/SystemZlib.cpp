/*
 * Both functions hand straight over to zlib and keep no state between calls.
 */
#include "SystemZlib.h"

#include <zlib.h>

namespace systemzlib {

uint32_t Crc32(uint32_t crc, const uint8_t* data, size_t length) {
  return static_cast<uint32_t>(crc32_z(crc, data, length));
}

std::vector<uint8_t> Compress(const std::vector<uint8_t>& raw) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> out(size);
  compress(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
  // compress has replaced the worst-case bound in size with the byte count it produced.
  out.resize(size);
  return out;
}

}  // namespace systemzlib
