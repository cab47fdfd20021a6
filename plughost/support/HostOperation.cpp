// The bracket around one drive of the plug-in: its mark and its totals.
#include "HostOperation.h"

#include "HostErrors.h"

namespace plughost {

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
  totals.bufferPeak = totals.after.bufferBytesPeak - mark.before.bufferBytesHeld;
  totals.pointerPeak = totals.after.pointerBytesPeak - mark.before.pointerBytesHeld;
  return totals;
}

std::vector<std::string> ReclaimLeaks(const OperationMark& mark) {
  std::vector<std::string> leaks;
  for (const HeldBlock& block : HeldSince(mark.blocks)) leaks.push_back(DescribeBlock(block));
  ReclaimSince(mark.blocks);
  return leaks;
}

}  // namespace plughost
