// Typed wrappers of the host's callbacks and support functions, as the rest of the plug-in calls them.
#pragma once

#include <cstdint>

#include "frame/Globals.h"
#include "host/PluginLibrary.h"

// The 16-bit file reference that the host's file functions take: the low 16 bits of fileHandle.
inline int16_t FileRef(const PngGlobals* g) { return static_cast<int16_t>(g->record->fileHandle); }

inline void ReportProgress(PngGlobals* g, int32_t done, int32_t total) {
  if (g->record->ReportProgress != nullptr) g->record->ReportProgress(done, total);
}

// True when the host reports that the user has cancelled (a non-zero low byte).
inline bool CheckAbort(PngGlobals* g) {
  return g->record->CheckAbort != nullptr && g->record->CheckAbort() != 0;
}

inline Handle NewHostHandle(PngGlobals* g, int32_t size) {
  return g->record->NewHostHandle != nullptr ? g->record->NewHostHandle(size) : nullptr;
}

// The buffer suite: allocation answers the host's code, 0 on success.
[[nodiscard]] int16_t BufferAlloc(PngGlobals* g, int32_t size, int32_t* id);
uint8_t* BufferLock(PngGlobals* g, int32_t id);
void BufferRelease(PngGlobals* g, int32_t id);

// The compression library's memory comes from the host's pointer functions.
void* ZlibAlloc(void* opaque, unsigned int items, unsigned int size);
void ZlibFree(void* opaque, void* address);
