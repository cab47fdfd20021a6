// Libraries loaded at run time. The only one that exists here is the 3-D control library, when the
// host installs it: a stand-in whose three calls do nothing but leave a record of how they were made.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "StubParts.h"

namespace {

const char kThreeDLibrary[] = "CTL3D32.DLL";

bool threeDInstalled = false;
unsigned threeDExports = 0;
// The library's handle while it is loaded: the address of a private byte, so that it is no pointer
// anything else could hand out.
char threeDModule;
int threeDLoads = 0;  // loads not yet matched by a free

std::vector<WinStubEvent> events;

void Note(int kind, uintptr_t a, uintptr_t b, const char* name = nullptr) {
  WinStubEvent event{};
  event.kind = kind;
  event.a = a;
  event.b = b;
  if (name != nullptr) std::snprintf(event.name, sizeof event.name, "%s", name);
  events.push_back(event);
}

// The three calls, with the argument types the plug-in gives them.
int32_t ThreeDRegister(void* module) {
  Note(WinStubRegistered, reinterpret_cast<uintptr_t>(module), 0);
  return 1;
}

int32_t ThreeDUnregister(void* module) {
  Note(WinStubUnregistered, reinterpret_cast<uintptr_t>(module), 0);
  return 1;
}

int32_t ThreeDSubclassDialog(WinWindow dialog, uint32_t controls) {
  Note(WinStubSubclassed, dialog, controls);
  return 1;
}

struct Export {
  const char* name;
  unsigned bit;
  WinFunction function;
};

const Export kThreeDExports[] = {
    {"Ctl3dRegister", WinStubCtl3dRegister, reinterpret_cast<WinFunction>(ThreeDRegister)},
    {"Ctl3dUnregister", WinStubCtl3dUnregister, reinterpret_cast<WinFunction>(ThreeDUnregister)},
    {"Ctl3dSubclassDlgEx", WinStubCtl3dSubclassDlgEx, reinterpret_cast<WinFunction>(ThreeDSubclassDialog)},
};

bool IsThreeD(WinLibrary library) { return library == &threeDModule && threeDLoads > 0; }

}  // namespace

namespace winstub {

void ResetLibraries() {
  threeDInstalled = false;
  threeDExports = 0;
  threeDLoads = 0;
  events.clear();
}

}  // namespace winstub

extern "C" WINSTUB_API void WinStubSetThreeDLibrary(int installed, unsigned exports) {
  threeDInstalled = installed != 0;
  threeDExports = exports & WinStubCtl3dAllExports;
}

extern "C" WINSTUB_API WinLibrary LoadLibraryA(const char* name) {
  // Windows compares library names without regard to case.
  if (name != nullptr && threeDInstalled && strcasecmp(name, kThreeDLibrary) == 0) {
    ++threeDLoads;
    Note(WinStubLoadFound, reinterpret_cast<uintptr_t>(&threeDModule), 0, name);
    return &threeDModule;
  }
  Note(WinStubLoadMissing, 0, 0, name != nullptr ? name : "");
  return nullptr;
}

extern "C" WINSTUB_API WinFunction GetProcAddress(WinLibrary library, const char* name) {
  if (!IsThreeD(library) || name == nullptr) return nullptr;
  for (const Export& e : kThreeDExports)
    if ((threeDExports & e.bit) != 0 && std::strcmp(name, e.name) == 0) return e.function;
  return nullptr;
}

extern "C" WINSTUB_API int32_t FreeLibrary(WinLibrary library) {
  if (!IsThreeD(library)) return 0;
  --threeDLoads;
  Note(WinStubFreed, reinterpret_cast<uintptr_t>(library), 0);
  return 1;
}

extern "C" WINSTUB_API int WinStubLibraryEvents(WinStubEvent* out, int capacity) {
  const int count = static_cast<int>(events.size());
  for (int i = 0; i < count && i < capacity; ++i) out[i] = events[static_cast<size_t>(i)];
  return count;
}
