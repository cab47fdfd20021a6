// Where plughost finds the plug-in when --plugin does not say, on POSIX systems: pngformat.so beside
// its own executable.
#if !defined(_WIN32)

#include <limits.h>
#include <unistd.h>

#include "Commands.h"

std::string SelfPath() {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "plughost";
  return std::string(self, static_cast<size_t>(n));
}

std::string PluginPath(const std::string& given) {
  if (!given.empty()) return given;
  std::string dir = SelfPath();
  const size_t slash = dir.rfind('/');
  dir = slash == std::string::npos ? "." : dir.substr(0, slash);
  return dir + "/pngformat.so";
}

#endif
