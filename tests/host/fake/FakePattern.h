// The pixels and palette the test plug-in delivers, so that tests can work out what the host
// must have received without storing any answers.
#pragma once

#include <cstdint>

namespace fake {

inline uint8_t Sample(int row, int column, int plane) {
  return static_cast<uint8_t>(row * 37 + column * 11 + plane * 71 + 5);
}

inline bool Bit(int row, int column) { return (row * 3 + column * 5) % 7 < 3; }

inline uint8_t Red(int entry) { return static_cast<uint8_t>(entry * 3); }
inline uint8_t Green(int entry) { return static_cast<uint8_t>(255 - entry); }
inline uint8_t Blue(int entry) { return static_cast<uint8_t>(entry ^ 0x5A); }

}  // namespace fake
