// The bracket around a drive: what the mark and the totals count, and what the host takes back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HostBuffers.h"
#include "HostCore.h"
#include "HostErrors.h"
#include "HostOperation.h"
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
