// The plug-in linked into this program, as the drivers call it: its entry point in the host's
// calling form, a progress report that shows nothing, and what one drive of it cost, taken the
// same way by every sequence.
#pragma once

#include <cstdint>

#include "HostAccounting.h"
#include "HostFaults.h"
#include "HostOperation.h"
#include "host/FormatParams.h"

namespace harness {

void HOSTCALL LinkedEntry(int16_t selector, FormatParams* record, intptr_t* slot, int16_t* result);
void HOSTCALL QuietProgress(int32_t done, int32_t total);

// What a drive cost: the holdings after its last finish, the most it held at once above what was
// held before it, and whether the planned failure of a host call came.
struct DriveCost {
  plughost::Accounting afterFinish;
  int64_t bufferPeak = 0, pointerPeak = 0;  // the most held at once during the operation
  bool faultHit = false;                    // the planned failure happened
};

// Before a drive: the host's fault plan set and the operation's mark taken.
plughost::OperationMark BeginDrive(const plughost::FaultPlan& plan);
// After it: its cost since the mark, and the fault plan cleared.
void EndDrive(const plughost::OperationMark& mark, DriveCost* cost);

}  // namespace harness
