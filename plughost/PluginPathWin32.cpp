// Where plughost.exe finds the plug-in when --plugin does not say, on Windows: pngformat.dll beside
// its own executable.
#if defined(_WIN32)

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "PluginPath.h"

std::string SelfPath() {
  char self[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
  if (n == 0 || n >= sizeof self) return "plughost.exe";
  return std::string(self, n);
}

std::string PluginPath(const std::string& given) {
  if (!given.empty()) return given;
  std::string dir = SelfPath();
  const size_t separator = dir.find_last_of("\\/");
  dir = separator == std::string::npos ? "." : dir.substr(0, separator);
  return dir + "\\pngformat.dll";
}

#endif
