// The file-size limit around a save's write on POSIX systems, and SIGXFSZ ignored while it holds.
#if !defined(_WIN32)

#define _FILE_OFFSET_BITS 64
#include "HostWriteLimit.h"

#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>

namespace plughost {

namespace {
// What was in force before the limit; kept here, where rlimit has its 64-bit layout.
struct Saved {
  bool active = false;
  struct rlimit limit = {};
  struct sigaction action = {};
} saved;
}  // namespace

bool BeginWriteLimit(int64_t bytes, std::string* error) {
  EndWriteLimit();
  if (bytes < 0) return true;
  if (getrlimit(RLIMIT_FSIZE, &saved.limit) != 0) {
    *error = std::string("cannot read the file-size limit: ") + std::strerror(errno);
    return false;
  }
  struct rlimit lowered = saved.limit;
  const rlim_t wanted = static_cast<rlim_t>(bytes);
  // Only the soft limit moves, so that it can be raised again afterwards.
  if (lowered.rlim_max != RLIM_INFINITY && wanted > lowered.rlim_max) {
    *error = "the file-size limit cannot be raised to " + std::to_string(bytes) + " bytes";
    return false;
  }
  lowered.rlim_cur = wanted;
  // Without this the first write past the limit would end the process instead of failing.
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  if (sigaction(SIGXFSZ, &ignore, &saved.action) != 0) {
    *error = std::string("cannot ignore SIGXFSZ: ") + std::strerror(errno);
    return false;
  }
  if (setrlimit(RLIMIT_FSIZE, &lowered) != 0) {
    *error = std::string("cannot set the file-size limit: ") + std::strerror(errno);
    sigaction(SIGXFSZ, &saved.action, nullptr);
    return false;
  }
  saved.active = true;
  return true;
}

bool IgnoreFileSizeSignal() {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  return sigaction(SIGXFSZ, &ignore, nullptr) == 0;
}

void EndWriteLimit() {
  if (!saved.active) return;
  setrlimit(RLIMIT_FSIZE, &saved.limit);
  sigaction(SIGXFSZ, &saved.action, nullptr);
  saved.active = false;
}

}  // namespace plughost

#endif
