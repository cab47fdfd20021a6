// What a save left behind: whether the file claims to be a complete image, that is, whether its
// first IDAT chunk has a non-zero length and the file ends with an IEND chunk.
#pragma once

#include <cstdint>
#include <vector>

namespace harness {

bool ClaimsComplete(const std::vector<uint8_t>& file);

}  // namespace harness
