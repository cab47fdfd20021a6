// The display settings of the save command line.
#pragma once

#include <string>

#include "HostRecord.h"
#include "SaveCommand.h"

// Lays the command line's display settings over `settings`; answers why they are unusable, or "".
std::string ParseDisplaySettings(const SaveOptions& options, plughost::MonitorSettings* settings);
