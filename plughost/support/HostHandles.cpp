// Host handles: the address of a master pointer whose block stays where it is until the host frees it.
#include "HostHandles.h"

#include <cstdio>
#include <cstdlib>
#include <map>

#include "HostAccounting.h"
#include "HostErrors.h"
#include "HostFaults.h"
#include "PluginLibrary.h"

namespace plughost {

namespace {

std::map<Handle, int32_t>& Handles() {
  static std::map<Handle, int32_t> handles;
  return handles;
}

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
  void* block = std::calloc(size > 0 ? static_cast<size_t>(size) : 1, 1);
  if (block == nullptr) return nullptr;
  Handle handle = static_cast<Handle>(std::malloc(sizeof(void*)));
  if (handle == nullptr) {
    std::free(block);
    return nullptr;
  }
  *handle = block;
  Handles()[handle] = size;
  return handle;
}

void DisposeHostHandle(Handle handle) {
  if (handle == nullptr || !Known(handle, "disposal")) return;
  Handles().erase(handle);
  std::free(*handle);
  std::free(handle);
}

int32_t HandleSize(Handle handle) {
  auto it = Handles().find(handle);
  return it == Handles().end() ? -1 : it->second;
}

void* HandleBlock(Handle handle) { return handle == nullptr ? nullptr : *handle; }

int HandleCount() { return static_cast<int>(Handles().size()); }

}  // namespace plughost

// Blocks never move, so locking only checks that the handle is one of the host's.
extern "C" PLUGIN_API void HOSTCALL HLock(Handle handle) { plughost::Known(handle, "HLock"); }

extern "C" PLUGIN_API void HOSTCALL HUnlock(Handle handle) { plughost::Known(handle, "HUnlock"); }
