// The host's callbacks, the buffer suite and zlib memory hooks, routed to the host.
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

namespace {

void* ZlibAlloc(void*, unsigned int items, unsigned int size) {
  // zlib asks for small counts, but refuse a product that would not fit the host's 32-bit size.
  uint64_t bytes = static_cast<uint64_t>(items) * size;
  if (bytes > 0x7FFFFFFF) return nullptr;
  return NewPtrClear(static_cast<int32_t>(bytes));
}

void ZlibFree(void*, void* address) { DisposPtr(address); }

}  // namespace

zng_stream* NewCompressionStream() {
  zng_stream* stream = static_cast<zng_stream*>(NewPtrClear(static_cast<int32_t>(sizeof(zng_stream))));
  if (stream == nullptr) return nullptr;
  stream->zalloc = ZlibAlloc;
  stream->zfree = ZlibFree;
  stream->opaque = nullptr;
  return stream;
}
