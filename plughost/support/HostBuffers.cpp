// The host's buffer suite: numbered blocks that the plug-in allocates, locks and releases.
//
// New buffers are filled with a pattern rather than zeros: the host promises nothing about their
// contents, so a plug-in that reads a buffer before writing it shows up in its output.
#include "HostBuffers.h"

#include <cstdlib>
#include <cstring>
#include <map>

#include "HostAccounting.h"
#include "HostErrors.h"
#include "HostFaults.h"

namespace plughost {

namespace {

const uint8_t kFreshBufferFill = 0xA5;

struct Buffer {
  void* memory;
  int32_t size;
  bool locked;
};

std::map<int32_t, Buffer>& Buffers() {
  static std::map<int32_t, Buffer> buffers;
  return buffers;
}

// Ids are never reused within a run, so a stale id is always recognised as released.
int32_t nextId = 1;

Buffer* Find(int32_t id, const char* what) {
  auto it = Buffers().find(id);
  if (it != Buffers().end()) return &it->second;
  const bool released = id > 0 && id < nextId;
  ReportHostError(std::string(what) + " of " + (released ? "already released" : "unknown") + " buffer id " +
                  std::to_string(id));
  return nullptr;
}

int16_t HOSTCALL Alloc(int32_t size, int32_t* id) {
  if (FaultNow(FaultKind::BufferAlloc)) return kBufferAllocFailed;
  if (id == nullptr) {
    ReportHostError("BufferAlloc without a place for the id");
    return kBufferAllocFailed;
  }
  if (size < 0 || size > kLargestBufferBytes) return kBufferAllocFailed;
  void* memory = std::malloc(size > 0 ? static_cast<size_t>(size) : 1);
  if (memory == nullptr) return kBufferAllocFailed;
  std::memset(memory, kFreshBufferFill, static_cast<size_t>(size));
  const int32_t newId = nextId++;
  Buffers()[newId] = Buffer{memory, size, false};
  NoteAcquired(BlockKind::Buffer, size);
  *id = newId;
  return 0;
}

void* HOSTCALL Lock(int32_t id, uint8_t) {
  Buffer* buffer = Find(id, "BufferLock");
  if (buffer == nullptr) return nullptr;
  buffer->locked = true;
  return buffer->memory;
}

void HOSTCALL Unlock(int32_t id) {
  Buffer* buffer = Find(id, "BufferUnlock");
  if (buffer != nullptr) buffer->locked = false;
}

void HOSTCALL Release(int32_t id) {
  Buffer* buffer = Find(id, "BufferRelease");
  if (buffer == nullptr) return;
  NoteReleased(BlockKind::Buffer, buffer->size);
  std::free(buffer->memory);
  Buffers().erase(id);
}

HostBufferSuite suite = {2, 4, Alloc, Lock, Unlock, Release};

}  // namespace

HostBufferSuite* BufferSuite() { return &suite; }

std::vector<HeldBlock> HeldBuffers() {
  std::vector<HeldBlock> held;
  for (const auto& entry : Buffers()) held.push_back(HeldBlock{BlockKind::Buffer, entry.first, entry.second.size});
  return held;
}

int32_t NextBufferId() { return nextId; }

void MoveUnlockedBuffers() {
  for (auto& entry : Buffers()) {
    Buffer& buffer = entry.second;
    if (!buffer.locked) buffer.memory = MoveBlock(buffer.memory, static_cast<size_t>(buffer.size));
  }
}

void ReclaimBuffersFrom(int32_t firstId) {
  auto& buffers = Buffers();
  for (auto it = buffers.lower_bound(firstId); it != buffers.end();) {
    NoteReleased(BlockKind::Buffer, it->second.size);
    std::free(it->second.memory);
    it = buffers.erase(it);
  }
}

}  // namespace plughost
