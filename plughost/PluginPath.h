// Where plughost finds the plug-in and itself.
#pragma once

#include <string>

// pngformat.so beside the plughost executable, unless --plugin names another.
std::string PluginPath(const std::string& given);
// The plughost executable itself, for the batch's workers.
std::string SelfPath();
