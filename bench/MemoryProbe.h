// Peak memory of one open or save, measured in a fresh child process of the benchmark: the bytes
// held through the host's buffer suite and the process's high-water mark of resident memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct MemoryFigures {
  bool ok = false;
  std::string error;
  int64_t bufferPeak = 0;  // bytes, through the buffer suite
  int64_t baseKiB = 0;     // VmHWM with the plug-in loaded, before the operation
  int64_t peakKiB = 0;     // VmHWM after it
};

// Opens `file` in a child; the child is this executable run with "--probe open PLUGIN FILE".
MemoryFigures ProbeOpen(const std::string& plugin, const std::string& file);
// Saves a synthetic RGB picture of width x height to `file` in a child, its rows computed as
// they are asked for, so that the host side holds one row.
// With `interlace`, the save is an Adam7 one (the host delivers each row again for every pass).
MemoryFigures ProbeSave(const std::string& plugin, int32_t width, int32_t height, const std::string& file,
                        bool interlace = false);

// The child's side: args are what followed "--probe". Prints one line of figures; answers the
// exit code.
int RunProbe(const std::vector<std::string>& args);

}  // namespace bench
