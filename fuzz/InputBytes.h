// The fuzzer's bytes as a stream of choices: each read takes the next byte, and an exhausted input
// answers zeros, so that every input, however short, is a complete set of choices.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzzing {

struct InputBytes {
  const uint8_t* data;
  size_t size;
  size_t at = 0;

  uint8_t Byte() { return at < size ? data[at++] : 0; }
  uint16_t Word() {
    const uint16_t high = Byte();
    return static_cast<uint16_t>(high << 8 | Byte());
  }
  size_t Left() const { return at < size ? size - at : 0; }
  const uint8_t* Rest() const { return data + (at < size ? at : size); }
};

}  // namespace fuzzing
