// The record's progress and abort callbacks, and how the host draws the one and raises the other.
#pragma once

#include <cstdint>
#include <cstdio>

#include "HostExport.h"

namespace plughost {

PLUGHOST_API void HOSTCALL ReportProgress(int32_t done, int32_t total);
// 1 after Ctrl-C, or from the call that the fault plan's abortCheck names on; else 0.
PLUGHOST_API uint8_t HOSTCALL CheckAbort();

// Where the bar is drawn: by default stderr when it is a terminal, else nowhere. Null draws nowhere.
PLUGHOST_API void SetProgressStream(FILE* stream);
// Clears a drawn bar so the next line of text starts clean.
PLUGHOST_API void EndProgress();
PLUGHOST_API int ProgressCallCount();
// The percentage the bar shows for done of total (0 when total is not positive).
PLUGHOST_API int ProgressPercent(int32_t done, int32_t total);

// Ctrl-C sets the abort flag; a second Ctrl-C ends the program as usual, for a plug-in that never
// asks.
PLUGHOST_API void InstallInterruptHandler();
PLUGHOST_API void ClearAbort();

}  // namespace plughost
