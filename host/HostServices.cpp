// The host's callbacks and its buffer suite, as the rest of the plug-in calls them.
#include "host/HostServices.h"

#include "frame/Globals.h"

int16_t FileRef(const PngGlobals* g) { return static_cast<int16_t>(g->record->fileHandle); }

void ReportProgress(PngGlobals* g, int32_t done, int32_t total) {
  if (g->record->ReportProgress != nullptr) g->record->ReportProgress(done, total);
}

bool CheckAbort(PngGlobals* g) { return g->record->CheckAbort != nullptr && g->record->CheckAbort() != 0; }

Handle NewHostHandle(PngGlobals* g, int32_t size) {
  return g->record->NewHostHandle != nullptr ? g->record->NewHostHandle(size) : nullptr;
}

int16_t BufferAlloc(PngGlobals* g, int32_t size, int32_t* id) {
  HostBufferSuite* suite = g->record->hostBufferSuite;
  if (suite == nullptr || suite->BufferAlloc == nullptr) return ResultOutOfMemory;
  return suite->BufferAlloc(size, id);
}

uint8_t* BufferLock(PngGlobals* g, int32_t id) {
  return static_cast<uint8_t*>(g->record->hostBufferSuite->BufferLock(id, 1));
}

void BufferRelease(PngGlobals* g, int32_t id) { g->record->hostBufferSuite->BufferRelease(id); }
