// A saved file's claim to completeness, read from its chunk lengths and its last twelve bytes.
#include "testing/SavedFile.h"

#include <cstring>

namespace harness {

namespace {

uint32_t Be32(const std::vector<uint8_t>& f, size_t at) {
  return uint32_t{f[at]} << 24 | uint32_t{f[at + 1]} << 16 | uint32_t{f[at + 2]} << 8 | f[at + 3];
}

const uint8_t kEndChunk[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};

}  // namespace

bool ClaimsComplete(const std::vector<uint8_t>& file) {
  if (file.size() < 8 + 12 || std::memcmp(file.data() + file.size() - 12, kEndChunk, 12) != 0) return false;
  size_t at = 8;
  while (at + 8 <= file.size()) {
    const uint32_t length = Be32(file, at);
    if (std::memcmp(file.data() + at + 4, "IDAT", 4) == 0) return length != 0;
    if (length > file.size() - at - 8) return false;
    at += 8 + static_cast<size_t>(length) + 4;
  }
  return false;
}

}  // namespace harness
