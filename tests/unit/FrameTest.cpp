// The entry point, the globals block, dispatch and the prepare handlers.
#include <gtest/gtest.h>

#include <cstring>

#include "testing/TestHost.h"

namespace {

// Drives the plug-in through its one entry call and checks what that leaves in the host's record,
// the result code and the globals. An Entry owns a record and a slot that starts at 0; the first
// call that needs globals stores their handle there, and later calls on the same Entry find them
// again. globals() follows that handle, so it needs a call that has filled the slot. Disposal
// takes the document first, while the record it works on still exists. The last two tests start
// from harness::Call, which already has globals and a file info block, and call the helpers
// directly.
struct Entry {
  FormatParams* record = plughost::NewRecord();
  intptr_t slot = 0;
  ~Entry() {
    harness::DisposeDocument(record, slot);
    plughost::DisposeRecord(record);
  }
  int16_t Call(int16_t selector, int16_t initial = 12345) {
    int16_t result = initial;
    harness::HostCall(selector, record, &slot, &result);
    return result;
  }
  PngGlobals* globals() const { return static_cast<PngGlobals*>(*reinterpret_cast<Handle>(slot)); }
};

}  // namespace

TEST(EntryPoint, AboutFirstAllocatesNothingAndLeavesTheResult) {
  plughost::SetFaultPlan({});
  Entry e;
  std::vector<uint8_t> before(reinterpret_cast<uint8_t*>(e.record), reinterpret_cast<uint8_t*>(e.record) + 1024);
  // Counted after the Entry exists, so the record's own allocations belong to the baseline and
  // only what the call allocates could change the number.
  int handles = plughost::GetAccounting().handlesHeld;
  EXPECT_EQ(e.Call(SelAbout, 777), 777);
  EXPECT_EQ(e.slot, 0);
  EXPECT_EQ(plughost::GetAccounting().handlesHeld, handles);
  EXPECT_EQ(0, std::memcmp(before.data(), e.record, 1024)) << "only the first field may be read";
  EXPECT_EQ(e.Call(SelReadPrepare), ResultOk);
  EXPECT_NE(e.slot, 0);
  // Call starts the result at 12345, so ResultOk here shows that the handler wrote it; without
  // globals the 777 above came back untouched.
  EXPECT_EQ(e.Call(SelAbout), ResultOk) << "with globals, about answers ResultOk";
}

TEST(EntryPoint, FreshGlobalsHoldTheTables) {
  Entry e;
  e.Call(SelReadPrepare);
  const PngGlobals* g = e.globals();
  const uint8_t signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  EXPECT_EQ(0, std::memcmp(g->signature, signature, 8));
  const uint8_t masks[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};
  EXPECT_EQ(0, std::memcmp(g->bitMasks, masks, 8));
  // Each index is one Adam7 pass. Index 1 starts at row 0, column 4 and steps 8 both ways; index 6
  // takes rows 1, 3, 5 and so on with every column.
  const int16_t rowStart[7] = {0, 0, 4, 0, 2, 0, 1}, columnStart[7] = {0, 4, 0, 2, 0, 1, 0};
  const int16_t rowStep[7] = {8, 8, 8, 4, 4, 2, 2}, columnStep[7] = {8, 8, 4, 4, 2, 2, 1};
  EXPECT_EQ(0, std::memcmp(g->passRowStart, rowStart, sizeof rowStart));
  EXPECT_EQ(0, std::memcmp(g->passColumnStart, columnStart, sizeof columnStart));
  EXPECT_EQ(0, std::memcmp(g->passRowStep, rowStep, sizeof rowStep));
  EXPECT_EQ(0, std::memcmp(g->passColumnStep, columnStep, sizeof columnStep));
  EXPECT_EQ(g->imageBufferId, 0);
  EXPECT_EQ(g->pass, 0);
  EXPECT_EQ(g->record, e.record);
}

TEST(EntryPoint, SelectorsOutOfRangeAreRefusedAfterCreatingGlobals) {
  // Negative selectors are included because the selector is signed: a check against the upper
  // bound alone would let -1 through to dispatch.
  for (int16_t selector : {17, 255, -1, -32768}) {
    Entry e;
    std::vector<uint8_t> before(reinterpret_cast<uint8_t*>(e.record), reinterpret_cast<uint8_t*>(e.record) + 1024);
    EXPECT_EQ(e.Call(selector), ResultBadParameters) << selector;
    EXPECT_NE(e.slot, 0) << selector;
    EXPECT_EQ(0, std::memcmp(before.data(), e.record, 1024)) << "no record field changes";
  }
}

TEST(EntryPoint, EmptySelectorsSucceedAndChangeNothing) {
  Entry e;
  e.Call(SelReadPrepare);
  for (int16_t selector : {SelOptionsContinue, SelOptionsFinish, SelEstimateContinue, SelEstimateFinish}) {
    // Taken anew for each selector and after the prepare call, which writes to the record itself,
    // so a difference can only come from the selector under test.
    std::vector<uint8_t> before(reinterpret_cast<uint8_t*>(e.record), reinterpret_cast<uint8_t*>(e.record) + 1024);
    EXPECT_EQ(e.Call(selector), ResultOk) << selector;
    EXPECT_EQ(0, std::memcmp(before.data(), e.record, 1024)) << selector;
  }
}

TEST(EntryPoint, PrepareHandlers) {
  struct Case {
    int16_t selector;
    bool clearsPixelData;
  };
  for (Case c : {Case{SelReadPrepare, false}, Case{SelOptionsPrepare, false}, Case{SelEstimatePrepare, true},
                 Case{SelWritePrepare, true}}) {
    Entry e;
    // Its address is just a non-null pointer that can be recognised: the handler must either leave
    // exactly this value or store null.
    uint8_t marker = 0;
    e.record->pixelData = &marker;
    e.record->prepareReply = 99;
    EXPECT_EQ(e.Call(c.selector), ResultOk);
    EXPECT_EQ(e.record->prepareReply, 0);
    EXPECT_EQ(e.record->pixelData, c.clearsPixelData ? nullptr : &marker) << c.selector;
  }
}

TEST(EntryPoint, GlobalsThatCannotBeObtainedAreTriedAgain) {
  Entry e;
  plughost::FaultPlan plan;
  // Makes one handle allocation fail. The slot has to stay 0 then, since a zero slot is what makes
  // the next call try again; that call succeeds with the plan still set.
  plan.handleAlloc = 1;
  plughost::SetFaultPlan(plan);
  EXPECT_EQ(e.Call(SelReadPrepare), ResultOutOfMemory);
  EXPECT_EQ(e.slot, 0);
  EXPECT_EQ(e.Call(SelReadPrepare), ResultOk);
  EXPECT_NE(e.slot, 0);
  plughost::SetFaultPlan({});
}

TEST(CreateFileInfo, MakesAZeroBlockOnceAndReportsFailure) {
  harness::Call call;  // already created one
  Handle first = call.record->fileInfoHandle;
  ASSERT_NE(first, nullptr);
  const PngFileInfo* info = call.info();
  EXPECT_EQ(info->optionsSet, 0);
  EXPECT_EQ(info->interlace, 0);
  EXPECT_EQ(info->filterChoice, FilterNone);
  EXPECT_EQ(CreateFileInfo(call.g), ResultOk);
  EXPECT_EQ(call.record->fileInfoHandle, first) << "an existing block is kept";

  plughost::DisposeHostHandle(first);
  // A non-null handle counts as an existing block, so without this CreateFileInfo would keep the
  // disposed handle and never reach the allocation that is meant to fail.
  call.record->fileInfoHandle = nullptr;
  plughost::FaultPlan plan;
  plan.handleAlloc = 1;
  plughost::SetFaultPlan(plan);
  EXPECT_EQ(CreateFileInfo(call.g), ResultOutOfMemory);
  EXPECT_EQ(call.record->fileInfoHandle, nullptr);
  plughost::SetFaultPlan({});
}

TEST(FailureForm, TheFirstFailureStandsAndAReplacementIsDeliberate) {
  struct Case {
    const char* what;
    int16_t before;
    bool replace;
    int16_t code, after;
  };
  const Case cases[] = {
      {"a first failure is recorded", ResultOk, false, ResultReadError, ResultReadError},
      {"a later failure does not replace it", ResultReadError, false, ResultCannotRead, ResultReadError},
      {"no failure leaves none", ResultOk, false, ResultOk, ResultOk},
      {"a replacement remaps a recorded failure", ResultReadError, true, ResultCannotRead, ResultCannotRead},
      {"a replacement also fails a clear call", ResultOk, true, ResultUserCancelled, ResultUserCancelled},
  };
  for (const Case& c : cases) {
    harness::Call call;
    call.g->resultCode = c.before;
    // FailWith records a code only over ResultOk, while ReplaceFailure overwrites whatever is
    // there. Both answer the code now in force, so FailWith with ResultCannotRead after a
    // ResultReadError answers ResultReadError.
    const int16_t answered = c.replace ? ReplaceFailure(call.g, c.code) : FailWith(call.g, c.code);
    EXPECT_EQ(call.g->resultCode, c.after) << c.what;
    EXPECT_EQ(answered, c.after) << c.what << ": the code that stands is answered";
  }
}
