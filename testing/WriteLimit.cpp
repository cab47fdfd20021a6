// The process's file-size limit, lowered for one save and put back after it. Nothing else in the
// process writes a file meanwhile: the harness runs the save on its own thread of control.
#include "testing/WriteLimit.h"

#include <csignal>
#include <cstdlib>

namespace harness {

WriteLimit::WriteLimit(int64_t bytes) {
  // Without this the kernel ends the process at the first write past the limit.
  std::signal(SIGXFSZ, SIG_IGN);
  if (getrlimit(RLIMIT_FSIZE, &saved) != 0) std::abort();
  rlimit lowered = saved;
  lowered.rlim_cur = static_cast<rlim_t>(bytes);
  if (setrlimit(RLIMIT_FSIZE, &lowered) != 0) std::abort();
}

WriteLimit::~WriteLimit() { setrlimit(RLIMIT_FSIZE, &saved); }

}  // namespace harness
