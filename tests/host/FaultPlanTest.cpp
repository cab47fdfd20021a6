// Fault injection: the Nth call of each kind fails, every other call succeeds, and a new plan
// starts the counting again.
#include <gtest/gtest.h>

#include "HostFaults.h"
#include "HostFiles.h"
#include "HostHandles.h"
#include "HostRecord.h"
#include "HostTestFiles.h"
#include "PluginLibrary.h"

namespace {

// One call of a kind, made through the function the plug-in would use; true when it succeeded.
struct Kind {
  const char* name;
  plughost::FaultKind kind;
  // Sets the one counter field of the plan that belongs to this kind; n is the 1-based number of
  // the call that must fail.
  void (*plan)(plughost::FaultPlan*, int);
  // The allocation kinds ignore the file. Each entry must make exactly one call of its own kind,
  // or the count of 5 checked below no longer holds.
  bool (*call)(int16_t file);
};

void Cleanup(HostBufferSuite* suite, int32_t id) { suite->BufferRelease(id); }

// The three seek entries share FaultKind::Seek, which shows that SetFPos, GetFPos and GetEOF all
// advance the same counter.
const Kind kKinds[] = {
    {"buffer", plughost::FaultKind::BufferAlloc, [](plughost::FaultPlan* p, int n) { p->bufferAlloc = n; },
     [](int16_t) {
       FormatParams* record = plughost::NewRecord();
       int32_t id = 0;
       const bool ok = record->hostBufferSuite->BufferAlloc(16, &id) == 0 && id != 0;
       // Released before the record is disposed, because the suite is reached through the record.
       if (ok) Cleanup(record->hostBufferSuite, id);
       plughost::DisposeRecord(record);
       return ok;
     }},
    {"handle", plughost::FaultKind::HandleAlloc, [](plughost::FaultPlan* p, int n) { p->handleAlloc = n; },
     [](int16_t) {
       FormatParams* record = plughost::NewRecord();
       Handle h = record->NewHostHandle(8);
       // The record goes first, so the handle has to outlive the record that allocated it.
       plughost::DisposeRecord(record);
       if (h != nullptr) plughost::DisposeHostHandle(h);
       return h != nullptr;
     }},
    {"pointer", plughost::FaultKind::PointerAlloc, [](plughost::FaultPlan* p, int n) { p->pointerAlloc = n; },
     [](int16_t) {
       void* block = NewPtrClear(8);
       // On the planned failure this passes null, so DisposPtr has to accept it.
       DisposPtr(block);
       return block != nullptr;
     }},
    {"read", plughost::FaultKind::Read, [](plughost::FaultPlan* p, int n) { p->read = n; },
     [](int16_t file) {
       char byte;
       int32_t count = 1;
       // Rewinds because the four-byte file is shared between rounds. Without it, the round with n
       // = 1 would read all four bytes in calls 2 to 5, and the next round's first read would hit
       // the end and look like an injected fault.
       SetFPos(file, 0, 0);
       const bool ok = FSRead(file, &count, &byte) == 0;
       return ok && count == 1;
     }},
    {"seek by SetFPos", plughost::FaultKind::Seek, [](plughost::FaultPlan* p, int n) { p->seek = n; },
     [](int16_t file) { return SetFPos(file, 0, 1) == 0; }},
    {"seek by GetFPos", plughost::FaultKind::Seek, [](plughost::FaultPlan* p, int n) { p->seek = n; },
     [](int16_t file) {
       int32_t at = 0;
       return GetFPos(file, &at) == 0;
     }},
    {"seek by GetEOF", plughost::FaultKind::Seek, [](plughost::FaultPlan* p, int n) { p->seek = n; },
     [](int16_t file) {
       int32_t length = 0;
       return GetEOF(file, &length) == 0 && length == 4;
     }},
};

}  // namespace

TEST(FaultPlan, OnlyTheNthCallOfItsKindFails) {
  hosttest::TempFile file("abcd");
  for (const Kind& k : kKinds) {
    // With n = 3 the calls go pass, pass, fail, pass, pass, so a fault neither comes early nor
    // sticks.
    for (int n : {1, 3}) {
      plughost::FaultPlan plan;
      k.plan(&plan, n);
      plughost::SetFaultPlan(plan);
      // The read kind also seeks; only its own kind's counter decides.
      for (int call = 1; call <= 5; ++call)
        EXPECT_EQ(k.call(file.ref()), call != n) << k.name << ": call " << call << " with failure at " << n;
      // The failed call is counted as well.
      EXPECT_EQ(plughost::FaultCallCount(k.kind), 5) << k.name;
    }
  }
  // The plan outlives the test body, so it is cleared to keep faults out of later tests.
  plughost::SetFaultPlan({});
}

TEST(FaultPlan, NoPlanNeverFailsAndANewPlanRestartsTheCount) {
  hosttest::TempFile file("abcd");
  plughost::SetFaultPlan({});
  for (const Kind& k : kKinds)
    for (int call = 0; call < 3; ++call) EXPECT_TRUE(k.call(file.ref())) << k.name;
  // A nonzero count here makes the zero after the next SetFaultPlan proof of a reset.
  EXPECT_GT(plughost::FaultCallCount(plughost::FaultKind::Seek), 0);
  plughost::FaultPlan plan;
  plan.seek = 2;
  plughost::SetFaultPlan(plan);
  EXPECT_EQ(plughost::FaultCallCount(plughost::FaultKind::Seek), 0);
  EXPECT_EQ(SetFPos(file.ref(), 0, 0), 0);
  EXPECT_NE(SetFPos(file.ref(), 0, 0), 0) << "the second seek after the new plan";
  plughost::SetFaultPlan({});
}

TEST(FaultPlan, AFailedReadStoresNothingReadAndAFailedSeekDoesNotMove) {
  hosttest::TempFile file("abcd");
  plughost::FaultPlan plan;
  plan.read = 1;
  plan.seek = 2;
  plughost::SetFaultPlan(plan);
  char buffer[4];
  int32_t count = 4;
  EXPECT_NE(FSRead(file.ref(), &count, buffer), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(SetFPos(file.ref(), 0, 2), 0);
  EXPECT_NE(SetFPos(file.ref(), 0, 3), 0);
  int32_t at = -1;
  // This is the third seek since the plan was set, past the planned failure at 2, so it can report
  // the position left by the first.
  EXPECT_EQ(GetFPos(file.ref(), &at), 0);
  EXPECT_EQ(at, 2);
  plughost::SetFaultPlan({});
}

TEST(FaultPlan, WritesAreCountedForTheSaveSide) {
  plughost::FaultPlan plan;
  plan.write = 2;
  plughost::SetFaultPlan(plan);
  // FaultNow both counts a call and says whether it must fail, so asking three times stands in for
  // three writes.
  EXPECT_FALSE(plughost::FaultNow(plughost::FaultKind::Write));
  EXPECT_TRUE(plughost::FaultNow(plughost::FaultKind::Write));
  EXPECT_FALSE(plughost::FaultNow(plughost::FaultKind::Write));
  EXPECT_EQ(plughost::FaultCallCount(plughost::FaultKind::Write), 3);
  plughost::SetFaultPlan({});
}
