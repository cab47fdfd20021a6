// Host handles: the address of a master pointer whose block the host moves between calls while it is
// not locked.
#include "HostHandles.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "HostAccounting.h"
#include "HostErrors.h"
#include "HostFaults.h"
#include "PluginLibrary.h"

namespace plughost {

namespace {

// Keeps a table of the live handles with their sizes and lock states, and uses it to move unlocked
// blocks. NewHostHandle adds an entry, HLock and HUnlock change its flag, DisposeHostHandle
// removes it, and MoveHostBlocks copies each unlocked block and stores the new address in the
// master pointer. The handle itself stays put; a block's address can be relied on across calls
// only while it is locked.
struct HandleState {
  int32_t size;
  bool locked;
};

std::map<Handle, HandleState>& Handles() {
  static std::map<Handle, HandleState> handles;
  return handles;
}

int64_t movedBlocks = 0;

bool Known(Handle handle, const char* what) {
  if (Handles().count(handle) != 0) return true;
  char text[80];
  std::snprintf(text, sizeof text, "%s of a handle the host did not give (%p)", what, static_cast<void*>(handle));
  ReportHostError(text);
  return false;
}

}  // namespace

Handle HOSTCALL NewHostHandle(int32_t size) {
  if (FaultNow(FaultKind::HandleAlloc)) return nullptr;
  if (size < 0) return nullptr;
  // A size of 0 still gets one byte, so the block of a valid handle is not null; the table keeps
  // the size as 0.
  void* block = std::calloc(size > 0 ? static_cast<size_t>(size) : 1, 1);
  if (block == nullptr) return nullptr;
  Handle handle = static_cast<Handle>(std::malloc(sizeof(void*)));
  if (handle == nullptr) {
    std::free(block);
    return nullptr;
  }
  *handle = block;
  Handles()[handle] = HandleState{size, false};
  return handle;
}

void DisposeHostHandle(Handle handle) {
  // A null handle is ignored without a line in the log; an unknown one is logged and left alone.
  if (handle == nullptr || !Known(handle, "disposal")) return;
  Handles().erase(handle);
  std::free(*handle);
  std::free(handle);
}

int32_t HandleSize(Handle handle) {
  auto it = Handles().find(handle);
  return it == Handles().end() ? -1 : it->second.size;
}

void* MoveBlock(void* block, size_t size) {
  void* moved = std::malloc(size > 0 ? size : 1);
  if (moved == nullptr) return block;  // no memory to move it to: it stays, as it may
  std::memcpy(moved, block, size);
  std::memset(block, kMovedBlockFill, size);
  std::free(block);
  ++movedBlocks;
  return moved;
}

void MoveHostBlocks() {
  for (auto& entry : Handles()) {
    if (entry.second.locked) continue;
    *entry.first = MoveBlock(*entry.first, static_cast<size_t>(entry.second.size > 0 ? entry.second.size : 1));
  }
  MoveUnlockedBuffers();
}

int64_t MovedBlockCount() { return movedBlocks; }

void* HandleBlock(Handle handle) { return handle == nullptr ? nullptr : *handle; }

int HandleCount() { return static_cast<int>(Handles().size()); }

}  // namespace plughost

// A locked block stays where it is until it is unlocked.
extern "C" PLUGIN_API void HOSTCALL HLock(Handle handle) {
  // This is one flag, not a count: a single HUnlock undoes several HLocks. Checking Known first
  // also keeps operator[] from adding an unknown handle to the table.
  if (plughost::Known(handle, "HLock")) plughost::Handles()[handle].locked = true;
}

extern "C" PLUGIN_API void HOSTCALL HUnlock(Handle handle) {
  if (plughost::Known(handle, "HUnlock")) plughost::Handles()[handle].locked = false;
}
