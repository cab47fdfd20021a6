// The canvas's temporary file on POSIX systems: made in $TMPDIR, unlinked at once (so that nothing
// is left, whatever ends plughost), its space reserved, and mapped shared so that the system may page it out.
#if !defined(_WIN32)

#define _FILE_OFFSET_BITS 64
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "HostCanvasStore.h"
#include "HostReplacement.h"

namespace plughost {

bool MapScratchBytes(int64_t count, const std::string& what, CanvasBytes* bytes, std::string* why) {
  const char* dir = std::getenv("TMPDIR");
  const std::string folder = dir != nullptr && *dir != '\0' ? dir : "/tmp";
  const std::string pattern = folder + "/.canvas.plughost-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    *why = what + "no temporary file can be made for them in " + folder + ": " + SystemErrorWords(errno);
    return false;
  }
  unlink(name.data());
  // The blocks are taken now: a file only made long (sparse) would take them as the pages are
  // first written, and a full disk would then end plughost with SIGBUS in the middle of the read.
  const int reserved = posix_fallocate(fd, 0, static_cast<off_t>(count));
  if (reserved != 0) {
    *why = what + "the temporary file in " + folder + " cannot take them: " + SystemErrorWords(reserved);
    close(fd);
    return false;
  }
  void* at = mmap(nullptr, static_cast<size_t>(count), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  const int failure = errno;
  close(fd);
  if (at == MAP_FAILED) {
    *why = what + "their temporary file cannot be mapped: " + SystemErrorWords(failure);
    return false;
  }
  bytes->data = static_cast<uint8_t*>(at);
  bytes->size = count;
  bytes->mapped = true;
  return true;
}

void UnmapScratchBytes(CanvasBytes* bytes) { munmap(bytes->data, static_cast<size_t>(bytes->size)); }

}  // namespace plughost

#endif
