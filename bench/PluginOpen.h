// Opening a file through the host stand-in and the loaded plug-in: the whole read selector sequence,
// in process, with the document's rows discarded or fingerprinted.
#pragma once

#include <cstdint>
#include <string>

#include "HostPlugin.h"
#include "RowHash.h"

namespace bench {

struct PluginOpenResult {
  bool ok = false;
  std::string error;       // why the open failed, when it did
  int64_t bufferPeak = 0;  // most bytes held through the host's buffer suite during the open
  bool usedCanvas = false;  // the host had to hold the whole image (Adam7)
};

PluginOpenResult PluginOpenFile(plughost::PluginModule* module, const std::string& path, RowHash* hash);

}  // namespace bench
