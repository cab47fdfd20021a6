// The parameter record: a zeroed 1024-byte block with the host's callbacks, window blocks and the
// display's colour settings, turned into the record's 16.16 fixed-point fields.
#include "HostRecord.h"

#include <climits>
#include <cmath>
#include <cstdlib>

#include "HostBuffers.h"
#include "HostHandles.h"
#include "HostProgress.h"

namespace plughost {

namespace {

// The record comes first, so the block's address is the record's.
struct RecordBlock {
  FormatParams record;
  PlatformWindowInfo hostWindow;
  PlatformWindowInfo dialogWindow;
};

}  // namespace

int32_t ToFixed(double value) {
  const double scaled = std::round(value * 65536.0);
  if (std::isnan(scaled)) return 0;
  if (scaled >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  if (scaled <= static_cast<double>(INT32_MIN)) return INT32_MIN;
  return static_cast<int32_t>(scaled);
}

void ApplyMonitorSettings(const MonitorSettings& s, FormatParams* record) {
  record->displayGamma = ToFixed(s.displayGamma);
  record->gammaBias = ToFixed(s.gammaBias);
  record->whiteX = ToFixed(s.whiteX);
  record->whiteY = ToFixed(s.whiteY);
  record->redX = ToFixed(s.redX);
  record->redY = ToFixed(s.redY);
  record->greenX = ToFixed(s.greenX);
  record->greenY = ToFixed(s.greenY);
  record->blueX = ToFixed(s.blueX);
  record->blueY = ToFixed(s.blueY);
}

FormatParams* NewRecord() {
  RecordBlock* block = static_cast<RecordBlock*>(std::calloc(1, sizeof(RecordBlock)));
  if (block == nullptr) return nullptr;
  FormatParams* record = &block->record;
  // Without a window system there is no window: both blocks carry window 0.
  record->hostWindowInfo = &block->hostWindow;
  record->dialogWindowInfo = &block->dialogWindow;
  record->CheckAbort = CheckAbort;
  record->ReportProgress = ReportProgress;
  record->NewHostHandle = NewHostHandle;
  record->hostBufferSuite = BufferSuite();
  // Every record describes the display, so that a save written without settings of its own still
  // gets sound gAMA and cHRM values.
  ApplyMonitorSettings(MonitorSettings{}, record);
  return record;
}

void DisposeRecord(FormatParams* record) { std::free(record); }

}  // namespace plughost
