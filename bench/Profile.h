// The plug-in alone, repeated, for a profiler to watch: one file opened or the large picture
// saved N times, with no rival in the same process.
#pragma once

#include <string>
#include <vector>

namespace bench {

// args: "open" PLUGIN FILE COUNT, or "save" PLUGIN FILTER COUNT [--quick]. Answers the exit code.
int RunProfile(const std::vector<std::string>& args);

}  // namespace bench
