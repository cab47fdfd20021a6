// A memory-backed temporary file with a real descriptor, for the plug-in to read or write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace harness {

struct MemoryFile {
  int fd = -1;
  // A file holding `bytes`, positioned at its start. Aborts when the system gives no such file.
  explicit MemoryFile(const std::vector<uint8_t>& bytes = {});
  MemoryFile(const uint8_t* bytes, size_t size);
  ~MemoryFile();
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  std::vector<uint8_t> Contents() const;
};

}  // namespace harness
