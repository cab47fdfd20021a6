// `plughost info`: what the command line gives it, and its run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct InfoOptions {
  std::vector<std::string> inputs;
  bool json = false;
  bool verbose = false;  // -v: every chunk on a line of its own, a run of IDAT chunks too
  int64_t inputLimit = -1;
  bool force = false;
};

// What is in each PNG file, told without the plug-in. The exit status.
int RunInfo(const InfoOptions& options);
