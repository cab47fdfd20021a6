// The fingerprint of an image as delivered: a CRC-32 over its rows in order, and their byte count.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>

namespace bench {

struct RowHash {
  uint32_t crc = 0;
  uint64_t bytes = 0;
};

inline void HashRow(RowHash* hash, const uint8_t* row, size_t length) {
  hash->crc = static_cast<uint32_t>(crc32(hash->crc, row, static_cast<uInt>(length)));
  hash->bytes += length;
}

inline bool SameRows(const RowHash& a, const RowHash& b) { return a.crc == b.crc && a.bytes == b.bytes; }

}  // namespace bench
