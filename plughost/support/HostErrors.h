// The log of host-side errors: misuse of the host's functions by the plug-in (an unknown or already
// released buffer id, a pointer or handle the host never gave out) and faults the host finds in
// what the plug-in delivers. Each is counted and kept as one line of text.
#pragma once

#include <string>
#include <vector>

#include "HostExport.h"

namespace plughost {

PLUGHOST_API void ReportHostError(const std::string& message);
PLUGHOST_API int HostErrorCount();
PLUGHOST_API std::vector<std::string> HostErrorLog();
PLUGHOST_API void ClearHostErrors();
// The lines logged after the first `count` (as HostErrorCount() answered earlier).
PLUGHOST_API std::vector<std::string> HostErrorsSince(int count);

}  // namespace plughost
