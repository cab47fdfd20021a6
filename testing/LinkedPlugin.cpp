// The plug-in linked into this program, as the drivers call it, and the bracket of its drives.
#include "testing/LinkedPlugin.h"

#include "frame/Entry.h"
#include "frame/Platform.h"

namespace harness {

// It stands where ENTRYPOINT1 stands, so it is a door in as ENTRYPOINT1 is: a harness with the
// stack-shift quirk enters it off the 16-byte boundary.
REALIGNED_ENTRY void HOSTCALL LinkedEntry(int16_t selector, FormatParams* record, intptr_t* slot, int16_t* result) {
  RunEntryPoint(selector, record, slot, result);
}

void HOSTCALL QuietProgress(int32_t, int32_t) {}

plughost::OperationMark BeginDrive(const plughost::FaultPlan& plan) {
  const plughost::OperationMark mark = plughost::MarkOperation();
  plughost::SetFaultPlan(plan);
  return mark;
}

void EndDrive(const plughost::OperationMark& mark, DriveCost* cost) {
  const plughost::OperationTotals totals = plughost::TotalsSince(mark);
  cost->afterFinish = totals.after;
  cost->bufferPeak = totals.bufferPeak;
  cost->pointerPeak = totals.pointerPeak;
  cost->faultHit = plughost::PlannedFaultHappened();
  plughost::SetFaultPlan(plughost::FaultPlan{});
}

}  // namespace harness
