// Loading the plug-in on POSIX systems, through the dynamic loader.
#if !defined(_WIN32)

#include <dlfcn.h>

#include "HostPlugin.h"

namespace plughost {

void* OpenModule(const std::string& path, std::string* error) {
  // RTLD_NOW: a plug-in missing a support function is refused here, not halfway through a read.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* why = dlerror();
    *error = why != nullptr ? why : "unknown reason";
  }
  return module;
}

void* ModuleExport(void* module, const char* name) { return dlsym(module, name); }

void CloseModule(void* module) { dlclose(module); }

}  // namespace plughost

#endif
