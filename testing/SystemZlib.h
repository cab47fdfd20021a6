// The system zlib as the tests' independent reference: CRC-32 and whole-buffer compression. Its
// header stays in SystemZlib.cpp, since it cannot share a source file with the plug-in's own
// compression header (which the globals block brings along).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace harness {
namespace systemzlib {

// crc is the running value; 0 starts a new CRC.
uint32_t Crc32(uint32_t crc, const uint8_t* data, size_t length);

// One zlib stream at the default level.
std::vector<uint8_t> Compress(const std::vector<uint8_t>& raw);

// How many bytes inflate gives from the first `count` bytes of a zlib stream (at most `most`).
size_t InflatedBytes(const uint8_t* stream, size_t count, size_t most);

}  // namespace systemzlib
}  // namespace harness
