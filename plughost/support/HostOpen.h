// The open sequence: read prepare, read start, read continue until the plug-in has no more pieces,
// and read finish, with the pieces turned into document rows for the sinks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "HostDocument.h"
#include "HostPieceLog.h"
#include "HostPlugin.h"

namespace plughost {

struct OpenOutcome {
  int16_t result = 0;          // the plug-in's first failing result, or 0
  int16_t failedSelector = -1;  // the selector that answered it
  ImageLayout described;       // the record's description as read start left it
  std::vector<std::string> hostErrors;  // faults the host found in the plug-in's behaviour
  std::vector<std::string> leaks;       // buffers and pointers still held after read finish (then freed)
  bool usedCanvas = false;  // false when every row went straight through to the sinks
  int32_t continueCalls = 0;
  int64_t bufferPeak = 0;   // peak bytes held through the buffer suite during the open
  int64_t pointerPeak = 0;  // the same through NewPtrClear
};

// Opens the file at `path` through the plug-in into `document`, sending the rows to `sinks`.
// The sinks' outputs are kept only when the whole open succeeds.
PLUGHOST_API OpenOutcome OpenDocument(PluginModule* module, const std::string& path, Document* document,
                                      const std::vector<RowSink*>& sinks);
// The same, logging every piece in `pieces` (when not null); once the image is complete, a piece
// that disagrees with it at a pixel it named is a host error.
PLUGHOST_API OpenOutcome OpenDocument(PluginModule* module, const std::string& path, Document* document,
                                      const std::vector<RowSink*>& sinks, PieceLog* pieces);

// True when the plug-in succeeded and the host found nothing wrong.
PLUGHOST_API bool OpenSucceeded(const OpenOutcome& outcome);

}  // namespace plughost
