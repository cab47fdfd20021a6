// The bracket around one drive of the plug-in: its mark, its totals and the file-info block it leaves.
#include "HostOperation.h"

#include "HostErrors.h"
#include "HostHandles.h"

namespace plughost {

// The peaks are reset before the holdings are read, so that `before` is the base TotalsSince
// subtracts.
OperationMark MarkOperation() {
  OperationMark mark;
  mark.blocks = MarkBlocks();
  mark.hostErrors = HostErrorCount();
  ResetPeaks();
  mark.before = GetAccounting();
  return mark;
}

OperationTotals TotalsSince(const OperationMark& mark) {
  OperationTotals totals;
  totals.after = GetAccounting();
  // If 1000 bytes were held at the mark and the peak reached 5000, the drive is charged 4000, even
  // if it freed them all.
  totals.bufferPeak = totals.after.bufferBytesPeak - mark.before.bufferBytesHeld;
  totals.pointerPeak = totals.after.pointerBytesPeak - mark.before.pointerBytesHeld;
  return totals;
}

void EndOperation(const OperationMark& mark, OperationReport* report) {
  // Totals are read before the leaks are reclaimed, so they show what the drive left.
  const OperationTotals totals = TotalsSince(mark);
  report->leaks = ReclaimLeaks(mark);
  for (const std::string& e : HostErrorsSince(mark.hostErrors)) report->hostErrors.push_back(e);
  report->bufferPeak = totals.bufferPeak;
  report->pointerPeak = totals.pointerPeak;
}

std::vector<std::string> ReclaimLeaks(const OperationMark& mark) {
  std::vector<std::string> leaks;
  // Each block is described while it still exists; the reclaim below takes them all back.
  for (const HeldBlock& block : HeldSince(mark.blocks)) leaks.push_back(DescribeBlock(block));
  ReclaimSince(mark.blocks);
  return leaks;
}

Handle TakeFileInfo(FormatParams* record, std::string* fault) {
  Handle handle = record->fileInfoHandle;
  // Cleared before the check, so the record gives up even a foreign handle.
  record->fileInfoHandle = nullptr;
  if (handle == nullptr) return nullptr;
  // A negative size marks a handle the host does not know; an empty block of size 0 is accepted.
  if (HandleSize(handle) < 0) {
    *fault = "fileInfoHandle holds a handle the host did not give";
    return nullptr;
  }
  return handle;
}

}  // namespace plughost
