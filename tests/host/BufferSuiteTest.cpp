// The buffer suite and the pointer functions: ids, memory, accounting, peaks and misuse reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <set>

#include "HostAccounting.h"
#include "HostBuffers.h"
#include "HostErrors.h"
#include "HostFaults.h"
#include "HostRecord.h"
#include "PluginLibrary.h"

namespace {

// Calls the host's buffer and pointer functions through the entry points a plug-in uses, then
// reads the host's accounting and error log to see what each call left behind. The counts and the
// log belong to the whole process, so the tests compare with a snapshot taken beforehand, not with
// zero, and release the blocks they take. An empty fault plan is set before blocks are asked for,
// so that no planned failure from elsewhere gets in the way.
HostBufferSuite* Suite() { return plughost::BufferSuite(); }

// A failed allocation marks the test failed but does not stop it. The caller then goes on with id
// 0, whose release the host counts as one more error.
int32_t Alloc(int32_t size) {
  int32_t id = 0;
  EXPECT_EQ(Suite()->BufferAlloc(size, &id), 0) << size;
  return id;
}

}  // namespace

TEST(BufferSuite, RecordPointsAtTheSuiteWithItsFunctionsInPlace) {
  FormatParams* record = plughost::NewRecord();
  ASSERT_EQ(record->hostBufferSuite, Suite());
  // Plug-ins find the functions by byte offset. The offsets are four bytes apart, so this layout
  // holds only where function pointers are 32 bits wide.
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(Suite());
  EXPECT_EQ(*reinterpret_cast<const BufferAllocProc*>(bytes + 4), Suite()->BufferAlloc);
  EXPECT_EQ(*reinterpret_cast<const BufferLockProc*>(bytes + 8), Suite()->BufferLock);
  EXPECT_EQ(*reinterpret_cast<const BufferUnlockProc*>(bytes + 12), Suite()->BufferUnlock);
  EXPECT_EQ(*reinterpret_cast<const BufferReleaseProc*>(bytes + 16), Suite()->BufferRelease);
  plughost::DisposeRecord(record);
}

TEST(BufferSuite, IdsAreNonZeroAndNeverRepeated) {
  plughost::SetFaultPlan({});
  // Kept across the rounds, so an id released in one round and handed out again in a later one is
  // caught as well as a duplicate within a round.
  std::set<int32_t> seen;
  for (int round = 0; round < 3; ++round) {
    std::vector<int32_t> ids;
    for (int32_t size : {1, 0, 64, 1000}) ids.push_back(Alloc(size));
    for (int32_t id : ids) {
      EXPECT_NE(id, 0);
      EXPECT_TRUE(seen.insert(id).second) << "id " << id << " given twice";
      Suite()->BufferRelease(id);
    }
  }
}

TEST(BufferSuite, LockGivesTheWholeBlockAndUnlockKeepsIt) {
  plughost::SetFaultPlan({});
  const int32_t id = Alloc(300);
  uint8_t* block = static_cast<uint8_t*>(Suite()->BufferLock(id, 1));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 300; ++i) block[i] = static_cast<uint8_t>(i);
  Suite()->BufferUnlock(id);
  // The second lock must give the first lock's address, with the bytes written before the unlock
  // still there. Byte 299 holds 299 - 256 = 43 and is the last of the block.
  EXPECT_EQ(Suite()->BufferLock(id, 0), block) << "blocks never move";
  EXPECT_EQ(block[299], static_cast<uint8_t>(299));
  Suite()->BufferRelease(id);
}

TEST(BufferSuite, AccountsForBuffersAndBytesAndKeepsThePeak) {
  plughost::SetFaultPlan({});
  const plughost::Accounting start = plughost::GetAccounting();
  // Lowers the peak to what is held now. Otherwise a higher peak from an earlier test would hide
  // the 350 bytes expected here.
  plughost::ResetPeaks();
  const int32_t a = Alloc(100), b = Alloc(250);
  plughost::Accounting now = plughost::GetAccounting();
  EXPECT_EQ(now.buffersHeld, start.buffersHeld + 2);
  EXPECT_EQ(now.bufferBytesHeld, start.bufferBytesHeld + 350);
  EXPECT_EQ(now.bufferBytesPeak, start.bufferBytesHeld + 350);
  Suite()->BufferRelease(b);
  // With 250 bytes released and 50 taken, 100 + 50 = 150 are held, well under the peak of 350.
  const int32_t c = Alloc(50);
  now = plughost::GetAccounting();
  EXPECT_EQ(now.bufferBytesHeld, start.bufferBytesHeld + 150);
  EXPECT_EQ(now.bufferBytesPeak, start.bufferBytesHeld + 350) << "the peak stays";
  plughost::ResetPeaks();
  EXPECT_EQ(plughost::GetAccounting().bufferBytesPeak, start.bufferBytesHeld + 150) << "reset to the holdings";
  const std::vector<std::string> report = plughost::HeldBlockReport();
  EXPECT_NE(std::find(report.begin(), report.end(), "buffer id " + std::to_string(a) + ", 100 bytes"), report.end());
  Suite()->BufferRelease(a);
  Suite()->BufferRelease(c);
  now = plughost::GetAccounting();
  EXPECT_EQ(now.buffersHeld, start.buffersHeld);
  EXPECT_EQ(now.bufferBytesHeld, start.bufferBytesHeld);
}

TEST(BufferSuite, ReleasingAnUnknownOrReleasedIdIsReportedAndHarmless) {
  plughost::SetFaultPlan({});
  const int32_t id = Alloc(10);
  Suite()->BufferRelease(id);
  const plughost::Accounting after = plughost::GetAccounting();
  struct Misuse {
    const char* what;
    void (*call)(int32_t);
    int32_t id;
  };
  // The lambdas capture nothing, which is what lets them convert to the plain function pointer in
  // Misuse.
  const Misuse misuses[] = {
      {"double release", [](int32_t i) { Suite()->BufferRelease(i); }, id},
      {"release of an id never given", [](int32_t i) { Suite()->BufferRelease(i); }, 0x7FFFFFF0},
      {"release of id 0", [](int32_t i) { Suite()->BufferRelease(i); }, 0},
      {"lock of a released id", [](int32_t i) { EXPECT_EQ(Suite()->BufferLock(i, 1), nullptr); }, id},
      {"unlock of a released id", [](int32_t i) { Suite()->BufferUnlock(i); }, id},
  };
  // The error count is read afresh before each call, so every misuse must add exactly one error
  // and leave the number of buffers held as it was.
  for (const Misuse& m : misuses) {
    const int errors = plughost::HostErrorCount();
    m.call(m.id);
    EXPECT_EQ(plughost::HostErrorCount(), errors + 1) << m.what;
    EXPECT_EQ(plughost::GetAccounting().buffersHeld, after.buffersHeld) << m.what;
  }
  // The last misuse in the table is the unlock of this id, so the newest log entry has to name it.
  EXPECT_NE(plughost::HostErrorLog().back().find("buffer id " + std::to_string(id)), std::string::npos);
}

TEST(BufferSuite, AFailedAllocationAnswersACodeAndNoId) {
  plughost::SetFaultPlan({});
  for (int32_t size : {-1, INT32_MIN}) {
    // A recognisable starting value: a refused size must leave the caller's variable untouched,
    // not store 0 in it.
    int32_t id = 12345;
    EXPECT_EQ(Suite()->BufferAlloc(size, &id), plughost::kBufferAllocFailed) << size;
    EXPECT_EQ(id, 12345) << size;
  }
}

TEST(Pointers, NewPtrClearGivesZeroedCountedBlocks) {
  plughost::SetFaultPlan({});
  const plughost::Accounting start = plughost::GetAccounting();
  plughost::ResetPeaks();
  std::vector<void*> blocks;
  for (int32_t size : {1, 7168, 65536}) {
    uint8_t* block = static_cast<uint8_t*>(NewPtrClear(size));
    ASSERT_NE(block, nullptr);
    for (int32_t i = 0; i < size; ++i) ASSERT_EQ(block[i], 0) << size;
    blocks.push_back(block);
  }
  plughost::Accounting now = plughost::GetAccounting();
  EXPECT_EQ(now.pointersHeld, start.pointersHeld + 3);
  EXPECT_EQ(now.pointerBytesHeld, start.pointerBytesHeld + 1 + 7168 + 65536);
  // Disposing the middle block leaves 1 + 65536 = 65537 bytes held, while the peak stays at 72705.
  DisposPtr(blocks[1]);
  now = plughost::GetAccounting();
  EXPECT_EQ(now.pointerBytesHeld, start.pointerBytesHeld + 1 + 65536);
  EXPECT_EQ(now.pointerBytesPeak, start.pointerBytesHeld + 1 + 7168 + 65536);
  DisposPtr(blocks[0]);
  DisposPtr(blocks[2]);
  EXPECT_EQ(plughost::GetAccounting().pointersHeld, start.pointersHeld);
  EXPECT_EQ(NewPtrClear(-5), nullptr);
}

TEST(Pointers, DisposingAPointerTheHostDidNotGiveIsReported) {
  plughost::SetFaultPlan({});
  int local = 0;
  void* block = NewPtrClear(8);
  DisposPtr(block);
  // One address that never came from the host and one already given back. Nothing may be allocated
  // between the two disposals of block, as its address could be handed out again and the second
  // disposal would then be valid.
  for (void* p : {static_cast<void*>(&local), block}) {
    const int errors = plughost::HostErrorCount();
    DisposPtr(p);
    EXPECT_EQ(plughost::HostErrorCount(), errors + 1);
  }
  const int errors = plughost::HostErrorCount();
  DisposPtr(nullptr);
  EXPECT_EQ(plughost::HostErrorCount(), errors) << "a null pointer is nothing to free";
}

TEST(Accounting, BlocksTakenAfterAMarkAreTheOnesStillHeldSinceIt) {
  plughost::SetFaultPlan({});
  const int32_t before = Alloc(5);
  const plughost::BlockMark mark = plughost::MarkBlocks();
  const int32_t after = Alloc(6);
  void* pointer = NewPtrClear(7);
  // The 5-byte buffer taken before the mark must not appear. The list runs in the order the blocks
  // were taken, buffer first, then pointer, which the indexes below rely on.
  std::vector<plughost::HeldBlock> held = plughost::HeldSince(mark);
  ASSERT_EQ(held.size(), 2u);
  EXPECT_EQ(held[0].id, after);
  EXPECT_EQ(held[0].size, 6);
  EXPECT_EQ(held[1].kind, plughost::BlockKind::Pointer);
  EXPECT_EQ(held[1].size, 7);
  Suite()->BufferRelease(after);
  DisposPtr(pointer);
  EXPECT_TRUE(plughost::HeldSince(mark).empty());
  Suite()->BufferRelease(before);
}
