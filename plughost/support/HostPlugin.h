// The loaded plug-in: its module, its one entry point, the globals slot kept for its lifetime, the
// trace of every call the host made, and what the codes it answers mean in words.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "HostExport.h"

namespace plughost {

struct PluginCall {
  int16_t selector;
  int16_t result;
};

struct PluginModule {
  void* library = nullptr;
  EntryPointProc entry = nullptr;
  intptr_t globals = 0;  // the entry point's third argument: 0 until the plug-in stores its handle
  std::vector<PluginCall> trace;
};

// Loads the module at `path` and finds ENTRYPOINT1; on failure says why in *error.
PLUGHOST_API bool LoadPlugin(const std::string& path, PluginModule* module, std::string* error);
// Frees the globals handle and unloads the module.
PLUGHOST_API void UnloadPlugin(PluginModule* module);
// The selectors of the trace, in order.
PLUGHOST_API std::vector<int16_t> TracedSelectors(const PluginModule& module);

// A result code the plug-in answered (its own, or one of the host's it passed on) in plain words,
// for the messages a person reads.
PLUGHOST_API std::string ResultWords(int16_t result);

// The system's loader, one file per system (HostPluginPosix.cpp, HostPluginWin32.cpp): the module
// at `path`, every import resolved; null with the system's reason in *error.
void* OpenModule(const std::string& path, std::string* error);
// The export of that name, or null.
void* ModuleExport(void* module, const char* name);
void CloseModule(void* module);

}  // namespace plughost
