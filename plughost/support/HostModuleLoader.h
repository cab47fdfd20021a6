// Loading the plug-in's module at run time and finding its entry point by name.
#pragma once

#include <string>

namespace plughost {

// The module at `path`, every import resolved; null with the system's reason in *error.
void* OpenModule(const std::string& path, std::string* error);
// The export of that name, or null.
void* ModuleExport(void* module, const char* name);
void CloseModule(void* module);

}  // namespace plughost
