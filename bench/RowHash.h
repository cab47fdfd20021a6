// The fingerprint of an image as delivered: a CRC-32 over its rows in order, and their byte count.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bench {

struct RowHash {
  uint32_t crc = 0;
  uint64_t bytes = 0;
};

// The CRC comes from the system zlib (RowHash.cpp), whose header stays out of the files that see
// the plug-in's own compression header.
void HashRow(RowHash* hash, const uint8_t* row, size_t length);

inline bool SameRows(const RowHash& a, const RowHash& b) { return a.crc == b.crc && a.bytes == b.bytes; }

}  // namespace bench
