// The host's pointer functions, NewPtrClear and DisposPtr: zeroed blocks that zlib's memory comes from.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "HostAccounting.h"
#include "HostErrors.h"
#include "HostFaults.h"
#include "PluginLibrary.h"

namespace plughost {

namespace {

// Size is the count asked for, so a request for 0 is recorded as 0 although one byte is allocated.
struct Pointer {
  int32_t serial;
  int32_t size;
};

std::map<void*, Pointer>& Pointers() {
  static std::map<void*, Pointer> pointers;
  return pointers;
}

// Serials only go up and are not reused when a block is freed, which lets a serial mark a point in
// time.
int32_t nextSerial = 1;

}  // namespace

std::vector<HeldBlock> HeldPointers() {
  std::vector<HeldBlock> held;
  for (const auto& entry : Pointers())
    held.push_back(HeldBlock{BlockKind::Pointer, entry.second.serial, entry.second.size});
  return held;
}

int32_t NextPointerSerial() { return nextSerial; }

// With NextPointerSerial read as 5 before an operation, passing 5 here frees the blocks made since
// and keeps 1 to 4. The map is ordered by address, not serial, so the whole of it is walked, and
// erase supplies the next position.
void ReclaimPointersFrom(int32_t firstSerial) {
  auto& pointers = Pointers();
  for (auto it = pointers.begin(); it != pointers.end();) {
    if (it->second.serial < firstSerial) {
      ++it;
      continue;
    }
    NoteReleased(BlockKind::Pointer, it->second.size);
    std::free(it->first);
    it = pointers.erase(it);
  }
}

}  // namespace plughost

using namespace plughost;

extern "C" PLUGIN_API void* HOSTCALL NewPtrClear(int32_t size) {
  if (FaultNow(FaultKind::PointerAlloc)) return nullptr;
  if (size < 0) return nullptr;
  // One byte stands in for a size of 0, so that success is a non-null address of its own to serve
  // as the map's key.
  void* block = std::calloc(size > 0 ? static_cast<size_t>(size) : 1, 1);
  if (block == nullptr) return nullptr;
  Pointers()[block] = Pointer{nextSerial++, size};
  NoteAcquired(BlockKind::Pointer, size);
  return block;
}

extern "C" PLUGIN_API void HOSTCALL DisposPtr(void* pointer) {
  if (pointer == nullptr) return;
  auto it = Pointers().find(pointer);
  // An address missing from the map is reported and not freed; a block already disposed of ends up
  // here too, unless its address was given out again.
  if (it == Pointers().end()) {
    char text[64];
    std::snprintf(text, sizeof text, "DisposPtr of a pointer the host did not give (%p)", pointer);
    ReportHostError(text);
    return;
  }
  NoteReleased(BlockKind::Pointer, it->second.size);
  std::free(pointer);
  Pointers().erase(it);
}
