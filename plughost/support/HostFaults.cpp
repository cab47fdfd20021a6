// Fault injection: the plan in force and the per-kind call counters it is measured against.
#include "HostFaults.h"

#include <initializer_list>

namespace plughost {

namespace {
// Must equal the number of FaultKind enumerators, since each kind's value indexes counters
// directly; a kind added without raising it would count past the array's end.
const int kKinds = 8;
FaultPlan plan;
int counters[kKinds] = {};

int PlannedFailure(FaultKind kind) {
  switch (kind) {
    case FaultKind::BufferAlloc: return plan.bufferAlloc;
    case FaultKind::HandleAlloc: return plan.handleAlloc;
    case FaultKind::PointerAlloc: return plan.pointerAlloc;
    case FaultKind::Read: return plan.read;
    case FaultKind::Seek: return plan.seek;
    case FaultKind::Write: return plan.write;
    case FaultKind::Scripting: return plan.scripting;
    case FaultKind::AbortCheck: return plan.abortCheck;
  }
  // A kind without a case above gets 0, so it is counted but never fails.
  return 0;
}
}  // namespace

void SetFaultPlan(const FaultPlan& newPlan) {
  plan = newPlan;
  // FaultNow tests for equality, so a count left at 5 would step past a new plan's read = 2 and
  // never fail.
  for (int& c : counters) c = 0;
}

bool FaultNow(FaultKind kind) {
  int& counter = counters[static_cast<int>(kind)];
  ++counter;
  const int planned = PlannedFailure(kind);
  // With read = 3, calls 1 and 2 pass, call 3 fails and call 4 passes again.
  return planned > 0 && counter == planned;
}

bool FaultFromNow(FaultKind kind) {
  int& counter = counters[static_cast<int>(kind)];
  ++counter;
  const int planned = PlannedFailure(kind);
  return planned > 0 && counter >= planned;
}

int FaultCallCount(FaultKind kind) { return counters[static_cast<int>(kind)]; }

bool PlannedFaultHappened() {
  for (FaultKind kind : {FaultKind::BufferAlloc, FaultKind::HandleAlloc, FaultKind::PointerAlloc, FaultKind::Read,
                         FaultKind::Seek, FaultKind::Write, FaultKind::Scripting}) {
    const int planned = PlannedFailure(kind);
    // Counts run on after the failure, hence >= here.
    if (planned > 0 && FaultCallCount(kind) >= planned) return true;
  }
  return false;
}

}  // namespace plughost
