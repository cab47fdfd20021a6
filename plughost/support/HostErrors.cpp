// The log of host-side errors: what the plug-in did wrong to the host, counted and kept as text.
#include "HostErrors.h"

namespace plughost {

namespace {
std::vector<std::string>& Log() {
  static std::vector<std::string> log;
  return log;
}
}  // namespace

void ReportHostError(const std::string& message) { Log().push_back(message); }

int HostErrorCount() { return static_cast<int>(Log().size()); }

std::vector<std::string> HostErrorLog() { return Log(); }

std::vector<std::string> HostErrorsSince(int count) {
  const std::vector<std::string>& log = Log();
  if (count < 0 || count >= static_cast<int>(log.size())) return {};
  return std::vector<std::string>(log.begin() + count, log.end());
}

void ClearHostErrors() { Log().clear(); }

}  // namespace plughost
