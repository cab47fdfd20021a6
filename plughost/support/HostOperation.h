// The bracket around one drive of the plug-in: a mark taken before it (blocks, logged host errors,
// holdings with the peaks reset), the totals read after it and the file-info block taken back from
// the record, so that every driver measures and accounts an open or a save the same way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "HostAccounting.h"
#include "HostExport.h"

namespace plughost {

struct OperationMark {
  BlockMark blocks;
  int hostErrors = 0;  // lines logged before the drive
  Accounting before;   // holdings before the drive, with the peaks reset to them
};

// What the drive cost: the holdings after it, and the peaks above what was held before it.
struct OperationTotals {
  Accounting after;
  int64_t bufferPeak = 0;
  int64_t pointerPeak = 0;
};

// What the host reports of an open or a save beside the plug-in's own result.
struct OperationReport {
  std::vector<std::string> hostErrors;  // faults the host found, in the plug-in or its own work
  std::vector<std::string> leaks;       // buffers and pointers still held after the last finish (then freed)
  int64_t bufferPeak = 0;               // peak bytes held through the buffer suite during the operation
  int64_t pointerPeak = 0;              // the same through NewPtrClear
};

PLUGHOST_API OperationMark MarkOperation();
PLUGHOST_API OperationTotals TotalsSince(const OperationMark& mark);
// The blocks taken since the mark and still held, described, and then taken back by the host.
PLUGHOST_API std::vector<std::string> ReclaimLeaks(const OperationMark& mark);
// After the drive: the peaks since the mark, the blocks still held (described, then taken back) and
// the host errors logged since the mark, added after those the report already holds.
PLUGHOST_API void EndOperation(const OperationMark& mark, OperationReport* report);

// Takes the file-info block the plug-in left in the record out of it (the record then holds none):
// the block when it is one the host gave out, or null when there is none. A block the host did not
// give can be neither kept nor disposed: it is left alone, null comes back and `fault` says why.
PLUGHOST_API Handle TakeFileInfo(FormatParams* record, std::string* fault);

}  // namespace plughost
