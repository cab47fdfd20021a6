// `plughost save`: what the command line gives it, and its run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "DisplayArguments.h"
#include "HostFaults.h"

struct SaveOptions {
  std::vector<std::string> files;  // IN OUT, or with --directory every input
  std::string input;
  std::string output;
  std::string directory;
  int jobs = 0;
  std::string interlace;  // none or adam7; empty: the document's own
  std::string filter;     // none, sub, up, average, paeth or adaptive; empty: the document's own
  DisplayArguments display;
  bool dialog = false;
  std::string dialogScript;  // what the user does in the dialog, for the window-system stand-in
  bool json = false;
  bool verbose = false;
  bool quiet = false;  // -q: no summary line
  std::string plugin;
  bool noProgress = false;
  std::vector<std::string> workerDeaths;  // batch test hook: FILE:SIGNAL
  plughost::FaultPlan faults;  // counted from the start of the save, after any open of the input
  int64_t failWriteAfter = -1;
  int64_t inputLimit = -1;
  bool force = false;
};

// One document (a PNG opened through the plug-in, or a netpbm picture) saved through the plug-in,
// the JSON line, the messages; with -d, a batch of them. The exit status.
int RunSave(const SaveOptions& options);
