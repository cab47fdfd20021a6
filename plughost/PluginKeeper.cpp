// The plug-in module as the commands load it: once per command, or, in a batch worker, once for
// all the items the worker converts, its globals handle kept from one item to the next as the
// image editor keeps it from one file to the next.
#include "PluginKeeper.h"
#include "PluginPath.h"
#include "HostPlugin.h"

namespace {

bool keeping = false;
bool loaded = false;
std::string keptPath;
plughost::PluginModule kept;

}  // namespace

void KeepPluginLoaded() { keeping = true; }

bool LoadCommandPlugin(const std::string& given, plughost::PluginModule* module, std::string* error) {
  const std::string path = PluginPath(given);
  if (!keeping) return plughost::LoadPlugin(path, module, error);
  if (loaded && path != keptPath) {
    plughost::UnloadPlugin(&kept);
    loaded = false;
  }
  if (!loaded) {
    if (!plughost::LoadPlugin(path, &kept, error)) return false;
    loaded = true;
    keptPath = path;
  }
  *module = kept;
  module->trace.clear();
  return true;
}

void UnloadCommandPlugin(plughost::PluginModule* module) {
  if (!keeping || module->library != kept.library) {
    plughost::UnloadPlugin(module);
    return;
  }
  // The handle the plug-in stored during this item is the one it finds in the next.
  kept.globals = module->globals;
  *module = plughost::PluginModule{};
}

void UnloadKeptPlugin() {
  if (loaded) plughost::UnloadPlugin(&kept);
  loaded = false;
}
