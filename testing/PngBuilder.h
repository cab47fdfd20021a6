// Builds small PNG files in memory for tests: raw rows (filter byte first) compressed into IDAT
// chunks of a chosen size, with room to add or break chunks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/PngFormat.h"
#include "testing/SystemZlib.h"

namespace harness {
namespace png {

inline void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

inline void Chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  Put32(out, static_cast<uint32_t>(data.size()));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  Put32(out, systemzlib::Crc32(0, out.data() + start, out.size() - start));
}

inline std::vector<uint8_t> Header(uint32_t width, uint32_t height, uint8_t depth, uint8_t colourType,
                                   uint8_t interlace = 0) {
  std::vector<uint8_t> d;
  Put32(d, width);
  Put32(d, height);
  d.push_back(depth);
  d.push_back(colourType);
  d.push_back(0);
  d.push_back(0);
  d.push_back(interlace);
  return d;
}

inline std::vector<uint8_t> Compress(const std::vector<uint8_t>& raw) { return systemzlib::Compress(raw); }

// A whole file: signature, IHDR, the extra chunks, the compressed rows in IDATs of `idatSize`
// bytes, IEND.
inline std::vector<uint8_t> File(const std::vector<uint8_t>& ihdr, const std::vector<uint8_t>& raw,
                                 const std::vector<std::pair<std::string, std::vector<uint8_t>>>& extra = {},
                                 size_t idatSize = 1 << 20) {
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Chunk(out, "IHDR", ihdr);
  for (const auto& [type, data] : extra) Chunk(out, type.c_str(), data);
  const std::vector<uint8_t> z = Compress(raw);
  for (size_t at = 0; at < z.size(); at += idatSize)
    Chunk(out, "IDAT", std::vector<uint8_t>(z.begin() + static_cast<long>(at),
                                            z.begin() + static_cast<long>(std::min(z.size(), at + idatSize))));
  Chunk(out, "IEND", {});
  return out;
}

}  // namespace png
}  // namespace harness
