// The plug-in module as the commands load it.
#pragma once

#include <string>

#include "HostPlugin.h"

// The plug-in for a command: loaded and unloaded with it, or, once KeepPluginLoaded was called (in
// a worker), loaded by the first command and kept for the others until UnloadKeptPlugin.
void KeepPluginLoaded();
bool LoadCommandPlugin(const std::string& given, plughost::PluginModule* module, std::string* error);
void UnloadCommandPlugin(plughost::PluginModule* module);
void UnloadKeptPlugin();
