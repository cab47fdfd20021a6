// The bracket around a drive: what the mark and the totals count, what the host takes back and the
// file-info block the drive leaves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HostAccounting.h"
#include "HostBuffers.h"
#include "HostDocument.h"
#include "HostErrors.h"
#include "HostFaults.h"
#include "HostHandles.h"
#include "HostOperation.h"
#include "HostRecord.h"
#include "PluginLibrary.h"

namespace {

HostBufferSuite* Suite() { return plughost::BufferSuite(); }

int32_t Alloc(int32_t size) {
  int32_t id = 0;
  EXPECT_EQ(Suite()->BufferAlloc(size, &id), 0) << size;
  return id;
}

}  // namespace

TEST(Operation, TotalsCountThePeaksAboveWhatWasHeldBeforeTheMark) {
  plughost::SetFaultPlan({});
  const int32_t held = Alloc(100);  // held before the drive: no part of its peak
  const plughost::OperationMark mark = plughost::MarkOperation();
  EXPECT_EQ(mark.before.bufferBytesPeak, mark.before.bufferBytesHeld) << "the peaks start from the holdings";
  const int32_t passing = Alloc(300);
  Suite()->BufferRelease(passing);
  const int32_t kept = Alloc(50);
  void* pointer = NewPtrClear(20);
  const plughost::OperationTotals totals = plughost::TotalsSince(mark);
  EXPECT_EQ(totals.bufferPeak, 300);
  EXPECT_EQ(totals.pointerPeak, 20);
  EXPECT_EQ(totals.after.bufferBytesHeld, mark.before.bufferBytesHeld + 50);
  EXPECT_EQ(totals.after.pointerBytesHeld, mark.before.pointerBytesHeld + 20);
  Suite()->BufferRelease(kept);
  DisposPtr(pointer);
  EXPECT_TRUE(plughost::ReclaimLeaks(mark).empty());
  EXPECT_TRUE(plughost::HostErrorsSince(mark.hostErrors).empty());
  Suite()->BufferRelease(held);
}

TEST(Operation, LeaksSinceTheMarkAreDescribedAndTakenBackAndNothingOlder) {
  plughost::SetFaultPlan({});
  const int32_t held = Alloc(100);
  const plughost::OperationMark mark = plughost::MarkOperation();
  const int32_t leaked = Alloc(64);
  NewPtrClear(16);
  const std::vector<std::string> leaks = plughost::ReclaimLeaks(mark);
  ASSERT_EQ(leaks.size(), 2u);
  EXPECT_EQ(leaks[0], "buffer id " + std::to_string(leaked) + ", 64 bytes");
  EXPECT_EQ(leaks[1].rfind("pointer #", 0), 0u) << leaks[1];
  EXPECT_NE(leaks[1].find(", 16 bytes"), std::string::npos) << leaks[1];
  const plughost::Accounting now = plughost::GetAccounting();
  EXPECT_EQ(now.bufferBytesHeld, mark.before.bufferBytesHeld) << "the block held before the mark stays";
  EXPECT_EQ(now.pointerBytesHeld, mark.before.pointerBytesHeld);
  EXPECT_TRUE(plughost::ReclaimLeaks(mark).empty()) << "a leak is taken back once";
  const int errors = plughost::HostErrorCount();
  Suite()->BufferRelease(held);
  EXPECT_EQ(plughost::HostErrorCount(), errors) << "the older block is still the plug-in's to release";
}

// The file-info block after a drive, in every state the plug-in may leave the record in: the
// record holds none afterwards, a block of the host's comes back, and a block the host never made
// is named and left alone.
TEST(Operation, TheFileInfoBlockIsTakenOutOfTheRecordAndOnlyAHostBlockComesBack) {
  void* foreignBlock = nullptr;
  const Handle foreign = &foreignBlock;  // a master pointer the host never gave out
  const Handle hosts = plughost::NewHostHandle(16);
  const struct {
    const char* what;
    Handle left;      // what the plug-in left in the record
    Handle expected;  // what comes back
    bool fault;
  } cases[] = {
      {"no block", nullptr, nullptr, false},
      {"the host's block", hosts, hosts, false},
      {"a block the host did not give", foreign, nullptr, true},
  };
  for (const auto& c : cases) {
    FormatParams* record = plughost::NewRecord();
    record->fileInfoHandle = c.left;
    std::string fault;
    EXPECT_EQ(plughost::TakeFileInfo(record, &fault), c.expected) << c.what;
    EXPECT_EQ(record->fileInfoHandle, nullptr) << c.what;
    EXPECT_EQ(fault, c.fault ? "fileInfoHandle holds a handle the host did not give" : "") << c.what;
    plughost::DisposeRecord(record);
  }
  EXPECT_EQ(plughost::HandleSize(hosts), 16) << "taking a block disposes nothing";
  plughost::DisposeHostHandle(hosts);
}

// What the document keeps of the block: the one the plug-in left in place of its own, its own when
// the plug-in left that or none, and its own with a host error when the block is not the host's.
TEST(Operation, TheDocumentKeepsTheBlockThePluginLeftInPlaceOfItsOwn) {
  void* foreignBlock = nullptr;
  const Handle foreign = &foreignBlock;
  enum Left { kNone, kOwn, kNew, kForeign };
  const struct {
    const char* what;
    Left left;
    bool ownKept;  // the document still holds the block it had
    bool error;
  } cases[] = {
      {"no block", kNone, true, false},
      {"the document's own block", kOwn, true, false},
      {"a new block of the host's", kNew, false, false},
      {"a block the host did not give", kForeign, true, true},
  };
  for (const auto& c : cases) {
    plughost::Document document;
    document.fileInfo = plughost::NewHostHandle(8);
    const Handle own = document.fileInfo;
    const Handle made = c.left == kNew ? plughost::NewHostHandle(8) : nullptr;
    FormatParams* record = plughost::NewRecord();
    record->fileInfoHandle = c.left == kOwn ? own : c.left == kNew ? made : c.left == kForeign ? foreign : nullptr;
    std::vector<std::string> errors;
    plughost::KeepFileInfo(record, &document, &errors);
    EXPECT_EQ(record->fileInfoHandle, nullptr) << c.what;
    EXPECT_EQ(document.fileInfo, c.ownKept ? own : made) << c.what;
    if (!c.ownKept) {
      EXPECT_EQ(plughost::HandleSize(own), -1) << c.what << ": the document's old block is disposed";
    }
    ASSERT_EQ(errors.size(), c.error ? 1u : 0u) << c.what;
    if (c.error) {
      EXPECT_EQ(errors[0], "fileInfoHandle holds a handle the host did not give");
    }
    plughost::DisposeRecord(record);
    plughost::DisposeDocument(&document);
  }
}
