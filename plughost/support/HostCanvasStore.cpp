// The canvas's pixels in memory up to the bound, in a mapped temporary file beyond it.
#include "HostCanvasStore.h"

#include <cstdint>
#include <cstdlib>

namespace plughost {

int64_t CanvasMemoryBound() {
  const char* given = std::getenv("PLUGHOST_CANVAS_MEMORY_BYTES");
  if (given == nullptr || *given == '\0') return kCanvasMemoryBound;
  char* end = nullptr;
  const long long value = std::strtoll(given, &end, 10);
  return end != nullptr && *end == '\0' && value >= 0 ? value : kCanvasMemoryBound;
}

bool TakeCanvasBytes(int64_t count, CanvasBytes* bytes, std::string* why) {
  *bytes = CanvasBytes{};
  if (count < 1) count = 1;
  if (count > static_cast<int64_t>(SIZE_MAX / 2)) {
    *why = "the picture's " + std::to_string(count) + " bytes do not fit the host's address space";
    return false;
  }
  std::string what = "the interlaced picture's " + std::to_string(count) +
                     " bytes are more than the host keeps in memory, and ";
  if (count <= CanvasMemoryBound()) {
    bytes->data = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(count), 1));
    if (bytes->data != nullptr) {
      bytes->size = count;
      return true;
    }
    // Within the bound the memory was asked for and the system refused it: that is the reason,
    // not the bound (a limit on the process's memory, such as ulimit -v, or none left).
    what = "the system refused the " + std::to_string(count) +
           " bytes of memory that the interlaced picture takes (out of memory, or a limit such as ulimit -v), and ";
  }
  return MapScratchBytes(count, what, bytes, why);
}

void ReleaseCanvasBytes(CanvasBytes* bytes) {
  if (bytes->data == nullptr) return;
  if (bytes->mapped) {
    UnmapScratchBytes(bytes);
  } else {
    std::free(bytes->data);
  }
  *bytes = CanvasBytes{};
}

}  // namespace plughost
