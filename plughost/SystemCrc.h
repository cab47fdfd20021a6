// The PNG chunk checksum as plughost computes it to explain a failure: the system zlib's crc32
// (on Windows, the system's own, which is the same CRC-32).
#pragma once

#include <cstddef>
#include <cstdint>

// Continues `crc` (0 to begin) over `count` bytes, as zlib's crc32 does.
uint32_t UpdateChunkCrc(uint32_t crc, const uint8_t* bytes, size_t count);
