// The parameter record: a zeroed 1024-byte block with the host's callbacks, window blocks and the
// display's colour settings.
#include <cstdlib>

#include "HostBuffers.h"
#include "HostHandles.h"
#include "HostMonitor.h"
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
