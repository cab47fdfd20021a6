// The PNG chunk checksum from the system zlib, in a file of its own: the plug-in's compression
// library has a header of the same names, and the two never meet in one source file.
#if !defined(_WIN32)

#include <zlib.h>

#include "SystemCrc.h"

uint32_t UpdateChunkCrc(uint32_t crc, const uint8_t* bytes, size_t count) {
  // crc32 takes a 32-bit count; a larger stretch goes in steps.
  while (count > 0) {
    const uInt step = count > 0x40000000u ? 0x40000000u : static_cast<uInt>(count);
    crc = static_cast<uint32_t>(crc32(crc, bytes, step));
    bytes += step;
    count -= step;
  }
  return crc;
}

#endif
