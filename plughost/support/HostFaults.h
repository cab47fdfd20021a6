// Fault injection: which call of each kind the host makes fail, and the counting of those calls.
#pragma once

#include "HostExport.h"

namespace plughost {

// The 1-based index of the call that fails, counted from SetFaultPlan; 0 = never. `scripting`
// counts UtilReadDescriptors and UtilWriteDescriptors calls together. `abortCheck` is the CheckAbort
// call from which on the host answers that the user cancelled.
struct FaultPlan {
  int bufferAlloc = 0, handleAlloc = 0, pointerAlloc = 0, read = 0, seek = 0, write = 0;
  int scripting = 0, abortCheck = 0;
};

PLUGHOST_API void SetFaultPlan(const FaultPlan& plan);  // also resets the call counters

enum class FaultKind { BufferAlloc, HandleAlloc, PointerAlloc, Read, Seek, Write, Scripting, AbortCheck };

// Counts one call of this kind; true when it is the call the plan makes fail.
PLUGHOST_API bool FaultNow(FaultKind kind);
// Counts one call of this kind; true when it is the planned call or any later one.
PLUGHOST_API bool FaultFromNow(FaultKind kind);
// Calls of this kind counted since the last SetFaultPlan.
PLUGHOST_API int FaultCallCount(FaultKind kind);
// True when a failure the plan in force names has happened: some kind's calls reached its planned
// one. A planned cancel (AbortCheck) is the user's answer, not a failure, and does not count.
PLUGHOST_API bool PlannedFaultHappened();

}  // namespace plughost
