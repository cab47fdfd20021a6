// Where a whole-image canvas keeps its pixels: zeroed memory up to a bound, and beyond it a
// temporary file of the system's temporary folder, mapped into memory, so that a large interlaced
// picture does not have to fit in memory while it waits to go out in order.
#pragma once

#include <cstdint>
#include <string>

#include "HostExport.h"

namespace plughost {

// Pixels up to this many bytes are kept in memory: 256 MiB holds an 8192 x 8192 RGBA picture, and
// leaves most of a 32-bit process's address space to the rest of the open.
constexpr int64_t kCanvasMemoryBound = int64_t{256} << 20;

struct CanvasBytes {
  uint8_t* data = nullptr;
  int64_t size = 0;
  bool mapped = false;  // in a mapped temporary file, not in memory
};

// The bound in force: kCanvasMemoryBound, or the number of bytes PLUGHOST_CANVAS_MEMORY_BYTES gives
// (for the tests, which cannot afford pictures of that size).
PLUGHOST_API int64_t CanvasMemoryBound();
// `count` zeroed bytes; false with the reason in words when neither memory nor the file is there.
PLUGHOST_API bool TakeCanvasBytes(int64_t count, CanvasBytes* bytes, std::string* why);
PLUGHOST_API void ReleaseCanvasBytes(CanvasBytes* bytes);
// The mapping half, one platform each: a temporary file that is gone once unmapped. `what` begins
// the reason when it fails: why the bytes are not in memory.
bool MapScratchBytes(int64_t count, const std::string& what, CanvasBytes* bytes, std::string* why);
void UnmapScratchBytes(CanvasBytes* bytes);

}  // namespace plughost
