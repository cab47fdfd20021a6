// Saving through the plug-in's estimate and write selectors, driven in process as the host drives
// a save: the document's options set in its file-info block, then the rows the plug-in asks for.
#pragma once

#include <cstdint>
#include <string>

#include "HostPlugin.h"
#include "SaveImage.h"

namespace bench {

struct PluginSaveResult {
  bool ok = false;
  std::string error;
  int64_t bufferPeak = 0;  // most bytes held through the host's buffer suite during the save
};

// Writes `image` to the open descriptor `fd` (positioned at 0, empty) with the given filter choice
// (0..4 fixed, 5 adaptive) and interlacing.
PluginSaveResult PluginSaveFile(plughost::PluginModule* module, const SaveImage& image, int fd, uint8_t filter,
                                uint8_t interlace);

}  // namespace bench
