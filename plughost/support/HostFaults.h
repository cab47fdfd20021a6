// Fault injection: which call of each kind the host makes fail, and the counting of those calls.
#pragma once

#include "HostCore.h"

namespace plughost {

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
