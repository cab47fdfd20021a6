// Where plughost finds the plug-in when --plugin does not say, on POSIX systems: pngformat.so beside
// its own executable.
#if !defined(_WIN32)

#include <limits.h>
#include <unistd.h>

#include "PluginPath.h"

std::string SelfPath() {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "plughost";
  return std::string(self, static_cast<size_t>(n));
}

// Beside plughost in the build tree; in an installed tree (PREFIX/bin/plughost) the plug-in and its
// host libraries are in PREFIX/lib/plughost, found from plughost's own place, so that a tree moved
// elsewhere still works.
std::string PluginPath(const std::string& given) {
  if (!given.empty()) return given;
  std::string dir = SelfPath();
  const size_t slash = dir.rfind('/');
  dir = slash == std::string::npos ? "." : dir.substr(0, slash);
  const std::string beside = dir + "/pngformat.so";
  const std::string installed = dir + "/../lib/plughost/pngformat.so";
  if (access(beside.c_str(), F_OK) != 0 && access(installed.c_str(), F_OK) == 0) return installed;
  return beside;
}

#endif
