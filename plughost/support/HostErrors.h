// Reporting host-side errors into the log that HostCore.h exposes.
#pragma once

#include <string>
#include <vector>

#include "HostCore.h"

namespace plughost {

PLUGHOST_API void ReportHostError(const std::string& message);
// The lines logged after the first `count` (as HostErrorCount() answered earlier).
PLUGHOST_API std::vector<std::string> HostErrorsSince(int count);

}  // namespace plughost
