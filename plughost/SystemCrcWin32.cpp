// The PNG chunk checksum from Windows itself: ntdll's RtlComputeCrc32, the same CRC-32 as zlib's
// crc32 (same polynomial, same pre- and post-inversion), found at run time as it is not in the
// import libraries. Without it (never seen) a table of the polynomial computes it.
#if defined(_WIN32)

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "SystemCrc.h"

namespace {

using ComputeCrc32 = DWORD(WINAPI*)(DWORD, const BYTE*, INT);

ComputeCrc32 SystemCrc() {
  static const ComputeCrc32 function = [] {
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll == nullptr ? nullptr
                            : reinterpret_cast<ComputeCrc32>(
                                  reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlComputeCrc32")));
  }();
  return function;
}

uint32_t TableCrc(uint32_t crc, const uint8_t* bytes, size_t count) {
  static uint32_t table[256];
  static bool made = false;
  if (!made) {
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[n] = c;
    }
    made = true;
  }
  crc = ~crc;
  for (size_t i = 0; i < count; ++i) crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

}  // namespace

uint32_t UpdateChunkCrc(uint32_t crc, const uint8_t* bytes, size_t count) {
  const ComputeCrc32 system = SystemCrc();
  if (system == nullptr) return TableCrc(crc, bytes, count);
  while (count > 0) {
    const INT step = count > 0x40000000u ? 0x40000000 : static_cast<INT>(count);
    crc = system(crc, bytes, step);
    bytes += step;
    count -= static_cast<size_t>(step);
  }
  return crc;
}

#endif
