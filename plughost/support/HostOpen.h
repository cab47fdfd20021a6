// The open sequence: read prepare, read start, read continue until the plug-in has no more pieces,
// and read finish, with the pieces turned into document rows for the sinks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "HostDocument.h"
#include "HostOperation.h"
#include "HostPieceLog.h"
#include "HostPlugin.h"

namespace plughost {

struct OpenOutcome : OperationReport {
  int16_t result = 0;          // the plug-in's first failing result, or 0
  int16_t failedSelector = -1;  // the selector that answered it
  ImageLayout described;       // the record's description as read start left it
  bool usedCanvas = false;  // false when every row went straight through to the sinks
  bool placedPieces = false;  // pieces out of row order went straight to their places in the sinks
  int32_t continueCalls = 0;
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
