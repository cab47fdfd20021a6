// Host handles: zeroed blocks that stay put, locking, counting and the host's disposal.
#include <gtest/gtest.h>

#include "HostHandles.h"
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
