// Loading the plug-in module and calling its entry point.
#include "HostPlugin.h"

#include "HostDriver.h"
#include "HostHandles.h"
#include "HostModuleLoader.h"

namespace plughost {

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
  if (module->globals != 0) DisposeHostHandle(reinterpret_cast<Handle>(module->globals));
  module->globals = 0;
  if (module->library != nullptr) CloseModule(module->library);
  module->library = nullptr;
  module->entry = nullptr;
}

int16_t CallPluginWithSlot(PluginModule* module, int16_t selector, FormatParams* record, intptr_t* slot) {
  return CallEntry(PluginEntry{module->entry, slot, &module->trace}, selector, record);
}

std::vector<int16_t> TracedSelectors(const PluginModule& module) {
  std::vector<int16_t> selectors;
  for (const PluginCall& call : module.trace) selectors.push_back(call.selector);
  return selectors;
}

}  // namespace plughost
