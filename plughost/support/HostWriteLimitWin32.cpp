// The write limit on Windows: the system has no per-process file-size limit to lower, so a save
// runs without one and a limit asked for is refused.
#if defined(_WIN32)

#include "HostWriteLimit.h"

namespace plughost {

bool BeginWriteLimit(int64_t bytes, std::string* error) {
  if (bytes < 0) return true;
  *error = "a limit on the output's size needs a file-size limit of the system's, which Windows does not have";
  return false;
}

void EndWriteLimit() {}

}  // namespace plughost

#endif
