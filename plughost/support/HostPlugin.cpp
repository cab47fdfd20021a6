// Loading the plug-in module, calling its entry point, and its result codes in plain words.
#include "HostPlugin.h"

#include "HostDescriptors.h"
#include "HostFiles.h"
#include "HostHandles.h"

namespace plughost {

// The module is opened and its one entry point looked up before anything is stored, so a failed
// load leaves *module untouched. The globals slot starts at 0 and keeps what the plug-in stores
// there until UnloadPlugin frees it. The trace is emptied here but not on unloading, so
// TracedSelectors still works afterwards.
bool LoadPlugin(const std::string& path, PluginModule* module, std::string* error) {
  std::string why;
  void* library = OpenModule(path, &why);
  if (library == nullptr) {
    *error = "cannot load the plug-in " + path + ": " + why;
    return false;
  }
  void* symbol = ModuleExport(library, "ENTRYPOINT1");
  if (symbol == nullptr) {
    *error = "the plug-in " + path + " has no ENTRYPOINT1";
    // Closed here because *module never received the library, so UnloadPlugin could not release
    // it.
    CloseModule(library);
    return false;
  }
  module->library = library;
  module->entry = reinterpret_cast<EntryPointProc>(symbol);
  module->globals = 0;
  module->trace.clear();
  return true;
}

void UnloadPlugin(PluginModule* module) {
  // The slot holds a host handle as an integer. Zeroing it and the library pointer afterwards
  // makes a second unload do nothing.
  if (module->globals != 0) DisposeHostHandle(reinterpret_cast<Handle>(module->globals));
  module->globals = 0;
  if (module->library != nullptr) CloseModule(module->library);
  module->library = nullptr;
  module->entry = nullptr;
}

// Failed calls are listed too, and repeats are kept.
std::vector<int16_t> TracedSelectors(const PluginModule& module) {
  std::vector<int16_t> selectors;
  for (const PluginCall& call : module.trace) selectors.push_back(call.selector);
  return selectors;
}

// Success has no case and would get the default's failure text, so ask only about a failed call.
std::string ResultWords(int16_t result) {
  switch (result) {
    case ResultCannotRead: return "not a PNG file, or damaged";
    case ResultBadParameters: return "the plug-in was called with bad parameters";
    case ResultOutOfMemory: return "out of memory";
    case ResultUserCancelled: return "cancelled";
    case ResultReadError: return "the file ended too early";
    case ResultWriteError: return "the file could not be written";
    case kIoError: return "the host could not read or position the file";
    case kScriptingFailed: return "the scripting parameters could not be read or written";
    case kNotAnEnumeration: return "a scripting parameter is not one of its choices";
    case kFileEnded: return "the file ended before the plug-in had read what it asked for";
    case kBadPosition: return "the plug-in asked for a position outside the file";
    case kBadParameter: return "the plug-in called a host file function with a bad parameter";
    case kBadFileRef: return "the plug-in named a file that is not open";
    default: return "the plug-in failed with a code the host does not know";
  }
}

}  // namespace plughost
