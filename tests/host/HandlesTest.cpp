// Host handles: zeroed blocks that move between calls unless locked, counting and the host's disposal.
#include <gtest/gtest.h>

#include "HostAccounting.h"
#include "HostErrors.h"
#include "HostFaults.h"
#include "HostHandles.h"
#include "HostRecord.h"
#include "PluginLibrary.h"

TEST(Handles, NewHostHandleGivesAZeroedBlockBehindAMasterPointer) {
  plughost::SetFaultPlan({});
  const int held = plughost::GetAccounting().handlesHeld;
  FormatParams* record = plughost::NewRecord();
  for (int32_t size : {0, 32, 5000}) {
    Handle handle = record->NewHostHandle(size);
    ASSERT_NE(handle, nullptr) << size;
    EXPECT_EQ(plughost::HandleBlock(handle), *handle);
    EXPECT_EQ(plughost::HandleSize(handle), size);
    const uint8_t* block = static_cast<const uint8_t*>(*handle);
    for (int32_t i = 0; i < size; ++i) ASSERT_EQ(block[i], 0) << size;
    EXPECT_EQ(plughost::GetAccounting().handlesHeld, held + 1);
    HLock(handle);
    EXPECT_EQ(plughost::HandleBlock(handle), block) << "locking does not move the block";
    HUnlock(handle);
    plughost::DisposeHostHandle(handle);
    EXPECT_EQ(plughost::GetAccounting().handlesHeld, held);
  }
  EXPECT_EQ(record->NewHostHandle(-1), nullptr);
  EXPECT_EQ(plughost::HandleBlock(nullptr), nullptr);
  plughost::DisposeRecord(record);
}

TEST(Handles, LockingOrDisposingAForeignHandleIsReported) {
  void* block = nullptr;
  Handle foreign = &block;
  struct Misuse {
    const char* what;
    void (*call)(Handle);
  };
  const Misuse misuses[] = {{"HLock", [](Handle h) { HLock(h); }},
                            {"HUnlock", [](Handle h) { HUnlock(h); }},
                            {"disposal", [](Handle h) { plughost::DisposeHostHandle(h); }}};
  for (const Misuse& m : misuses) {
    for (Handle h : {foreign, static_cast<Handle>(nullptr)}) {
      const int errors = plughost::HostErrorCount();
      m.call(h);
      // Disposing of nothing is nothing to report.
      const int expected = (h == nullptr && std::string(m.what) == "disposal") ? 0 : 1;
      EXPECT_EQ(plughost::HostErrorCount(), errors + expected) << m.what;
    }
  }
  EXPECT_EQ(plughost::HandleSize(foreign), -1);
}

// Between two calls the host moves every unlocked handle's block and every unlocked buffer: the
// contents go along, the address changes (the old block is filled and freed, which AddressSanitizer
// reports if it is touched); a locked handle or buffer stays where it is.
TEST(Handles, BlocksTheHostMayMoveMoveWithTheirContents) {
  plughost::SetFaultPlan({});
  FormatParams* record = plughost::NewRecord();
  Handle loose = record->NewHostHandle(24);
  Handle locked = record->NewHostHandle(24);
  ASSERT_NE(loose, nullptr);
  ASSERT_NE(locked, nullptr);
  for (int i = 0; i < 24; ++i) {
    static_cast<uint8_t*>(*loose)[i] = static_cast<uint8_t>(i + 1);
    static_cast<uint8_t*>(*locked)[i] = static_cast<uint8_t>(100 + i);
  }
  HostBufferSuite* suite = record->hostBufferSuite;
  int32_t lockedId = 0, looseId = 0;
  ASSERT_EQ(suite->BufferAlloc(16, &lockedId), 0);
  ASSERT_EQ(suite->BufferAlloc(16, &looseId), 0);
  uint8_t* lockedBuffer = static_cast<uint8_t*>(suite->BufferLock(lockedId, 1));
  uint8_t* looseBuffer = static_cast<uint8_t*>(suite->BufferLock(looseId, 1));
  for (int i = 0; i < 16; ++i) looseBuffer[i] = static_cast<uint8_t>(200 + i);
  suite->BufferUnlock(looseId);
  HLock(locked);
  const void* lockedBlock = *locked;
  const int64_t movedBefore = plughost::MovedBlockCount();
  // Two moves: an allocator could hand the first move the address just freed by another.
  for (int move = 0; move < 2; ++move) {
    const void* looseBlock = *loose;
    plughost::MoveHostBlocks();
    EXPECT_NE(*loose, looseBlock) << "move " << move;
  }
  EXPECT_EQ(*locked, lockedBlock);
  EXPECT_GE(plughost::MovedBlockCount() - movedBefore, 4) << "the loose handle and buffer, twice";
  for (int i = 0; i < 24; ++i) {
    EXPECT_EQ(static_cast<uint8_t*>(*loose)[i], i + 1);
    EXPECT_EQ(static_cast<uint8_t*>(*locked)[i], 100 + i);
  }
  EXPECT_EQ(suite->BufferLock(lockedId, 1), lockedBuffer);
  const uint8_t* moved = static_cast<const uint8_t*>(suite->BufferLock(looseId, 1));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(moved[i], 200 + i);
  HUnlock(locked);
  const void* unlockedBlock = *locked;
  plughost::MoveHostBlocks();
  EXPECT_NE(*locked, unlockedBlock) << "unlocked, it moves too";
  suite->BufferRelease(lockedId);
  suite->BufferRelease(looseId);
  plughost::DisposeHostHandle(loose);
  plughost::DisposeHostHandle(locked);
  plughost::DisposeRecord(record);
}
