// Typed wrappers of the host's callbacks and support functions, as the rest of the plug-in calls them.
#pragma once

#include <cstdint>

#include "host/PluginLibrary.h"

struct PngGlobals;

// The 16-bit file reference that the host's file functions take: the low 16 bits of fileHandle.
int16_t FileRef(const PngGlobals* g);

void ReportProgress(PngGlobals* g, int32_t done, int32_t total);

// True when the host reports that the user has cancelled (a non-zero low byte).
bool CheckAbort(PngGlobals* g);

Handle NewHostHandle(PngGlobals* g, int32_t size);

// The buffer suite: allocation answers the host's code, 0 on success.
[[nodiscard]] int16_t BufferAlloc(PngGlobals* g, int32_t size, int32_t* id);
uint8_t* BufferLock(PngGlobals* g, int32_t id);
void BufferRelease(PngGlobals* g, int32_t id);
