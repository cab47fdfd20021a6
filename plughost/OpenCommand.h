// `plughost open`: what the command line gives it, and its run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "HostFaults.h"

struct OpenOptions {
  std::vector<std::string> inputs;
  bool json = false;
  bool verbose = false;
  std::string raw;
  std::string palette;
  std::string pam;        // -o: the netpbm picture
  std::string format;     // --format: pam, ppm, pgm or pbm; empty: by -o's name, else PAM
  bool quiet = false;     // -q: no summary line
  std::string directory;  // batch: a netpbm picture for every input in this folder
  int jobs = 0;           // batch workers; 0: one per processor
  std::string pieces;  // --pieces: the JSON lines of the pieces
  std::string plugin;
  bool noProgress = false;
  std::vector<std::string> workerDeaths;  // batch test hook: FILE:SIGNAL
  plughost::FaultPlan faults;
  int64_t inputLimit = -1;  // for tests: a stream input longer than this is refused; -1: the host's 2 GiB
  bool force = false;       // read from or write to a terminal all the same
};

// One document opened through the plug-in, its outputs, the JSON line, the messages; with -d, a
// batch of them. The exit status.
int RunOpen(const OpenOptions& options);
