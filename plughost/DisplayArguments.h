// The display settings of the save command line.
#pragma once

#include <string>

#include "HostRecord.h"

// --display-gamma, --gamma-bias, --chromaticities and --no-gamma as the command line spells them;
// empty: the host's defaults.
struct DisplayArguments {
  std::string displayGamma, gammaBias, chromaticities;
  bool noGamma = false;  // write no gAMA chunk
};

// Lays the command line's display settings over `settings`; answers why they are unusable, or "".
std::string ParseDisplaySettings(const DisplayArguments& options, plughost::MonitorSettings* settings);
