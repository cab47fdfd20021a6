// The host's callbacks and its buffer suite, as the rest of the plug-in calls them.
#include "host/HostServices.h"

// Reads the file reference or forwards to the host through the caller's record, keeping no state;
// optional callbacks are tested for null first.
int16_t FileRef(const FormatParams* record) { return static_cast<int16_t>(record->fileHandle); }

void ReportProgress(const FormatParams* record, int32_t done, int32_t total) {
  if (record->ReportProgress != nullptr) record->ReportProgress(done, total);
}

bool CheckAbort(const FormatParams* record) { return record->CheckAbort != nullptr && record->CheckAbort() != 0; }

Handle NewHostHandle(const FormatParams* record, int32_t size) {
  // A host without this callback yields a null handle, so test the result before use.
  return record->NewHostHandle != nullptr ? record->NewHostHandle(size) : nullptr;
}

int16_t BufferAlloc(const FormatParams* record, int32_t size, int32_t* id) {
  HostBufferSuite* suite = record->hostBufferSuite;
  // Without a suite, id stays unwritten.
  if (suite == nullptr || suite->BufferAlloc == nullptr) return ResultOutOfMemory;
  return suite->BufferAlloc(size, id);
}

// Needs an id from a BufferAlloc that answered 0, since the suite is dereferenced here untested.
uint8_t* BufferLock(const FormatParams* record, int32_t id) {
  return static_cast<uint8_t*>(record->hostBufferSuite->BufferLock(id, 1));
}

void BufferRelease(const FormatParams* record, int32_t id) { record->hostBufferSuite->BufferRelease(id); }
