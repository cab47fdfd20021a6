// Walking the chunk headers of a PNG file to find its first palette, reading nothing but the
// signature and the 8-byte headers, so even a large file costs a few reads.
#include "HostChunkScan.h"

#include <cstring>
#include <fstream>
#include <functional>

#include "PngFormat.h"

namespace plughost {

namespace {

// Reads `count` bytes at `offset`; false when the file has fewer.
using ReadAt = std::function<bool(uint64_t offset, uint8_t* out, size_t count)>;

uint32_t BigEndian(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

int Scan(const ReadAt& read) {
  uint8_t bytes[8];
  if (!read(0, bytes, 8) || std::memcmp(bytes, kFileSignature, 8) != 0) return 0;
  uint64_t at = 8;
  while (read(at, bytes, 8)) {
    const uint32_t length = BigEndian(bytes);
    // Chunk lengths above 2^31 - 1 are not allowed; such a file is damaged from here on.
    if (length > kMaxChunkLength) return 0;
    if (std::memcmp(bytes + 4, "IDAT", 4) == 0) return 0;
    if (std::memcmp(bytes + 4, "PLTE", 4) == 0) return length / 3 > 256 ? 256 : static_cast<int>(length / 3);
    at += 12 + static_cast<uint64_t>(length);
  }
  return 0;
}

}  // namespace

int PaletteEntryCount(const std::vector<uint8_t>& file) {
  return Scan([&file](uint64_t offset, uint8_t* out, size_t count) {
    if (offset > file.size() || file.size() - offset < count) return false;
    std::memcpy(out, file.data() + offset, count);
    return true;
  });
}

int PaletteEntryCountOfFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return 0;
  return Scan([&in](uint64_t offset, uint8_t* out, size_t count) {
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(count));
    return in.gcount() == static_cast<std::streamsize>(count);
  });
}

}  // namespace plughost
