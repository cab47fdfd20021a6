// Typed wrappers of the host's callbacks and support functions, as the rest of the plug-in calls them.
// They take the record of the current call, the one thing of the plug-in's they need, so that the
// host's side stays below the globals that hold it.
#pragma once

#include <cstdint>

#include "host/PluginLibrary.h"

// The 16-bit file reference that the host's file functions take: the low 16 bits of fileHandle.
int16_t FileRef(const FormatParams* record);

void ReportProgress(const FormatParams* record, int32_t done, int32_t total);

// True when the host reports that the user has cancelled (a non-zero low byte).
bool CheckAbort(const FormatParams* record);

Handle NewHostHandle(const FormatParams* record, int32_t size);

// The buffer suite: allocation answers the host's code, 0 on success.
[[nodiscard]] int16_t BufferAlloc(const FormatParams* record, int32_t size, int32_t* id);
uint8_t* BufferLock(const FormatParams* record, int32_t id);
void BufferRelease(const FormatParams* record, int32_t id);
