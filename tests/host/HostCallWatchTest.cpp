// The watch on the host's answers: every file function and scripting utility tells the watcher
// which call it was, the code it answered and the bytes FSRead delivered, and nothing is told once
// the watcher is taken away again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HostDescriptors.h"
#include "HostFaults.h"
#include "HostFiles.h"
#include "HostTestFiles.h"
#include "PluginLibrary.h"

using hosttest::TempFile;
using plughost::WatchedCall;

namespace {

struct Told {
  WatchedCall call;
  int16_t code;
  int32_t bytes;
};
std::vector<Told> told;

void Record(WatchedCall call, int16_t code, int32_t bytes) { told.push_back(Told{call, code, bytes}); }

plughost::FaultPlan FailingRead() {
  plughost::FaultPlan plan;
  plan.read = 1;
  return plan;
}

plughost::FaultPlan FailingScripting() {
  plughost::FaultPlan plan;
  plan.scripting = 1;
  return plan;
}

uint8_t HOSTCALL Answering12(void*, ScriptParamsBlock*, ScriptToken*, int16_t* result) {
  *result = 12;
  return 0;
}

// One call of a watched function each, on a 10-byte file; those that read seek first.
int16_t MeasureLength(int16_t f) {
  int32_t length = 0;
  return GetEOF(f, &length);
}
int16_t PositionNowhere(int16_t f) { return GetFPos(f, nullptr); }
int16_t SeekPastTheEnd(int16_t f) { return SetFPos(f, 0, 11); }
int16_t ReadFourFromTwo(int16_t f) {
  SetFPos(f, 0, 2);
  int32_t count = 4;
  char buffer[4];
  return FSRead(f, &count, buffer);
}
int16_t ReadEightFromSeven(int16_t f) {
  SetFPos(f, 0, 7);
  int32_t count = 8;
  char buffer[8];
  return FSRead(f, &count, buffer);
}
int16_t ReadFour(int16_t f) {
  int32_t count = 4;
  char buffer[4];
  return FSRead(f, &count, buffer);
}
int16_t ReadNoParameters(int16_t) {
  int16_t result = 0;
  return UtilReadDescriptors(nullptr, 0, 0, Answering12, &result);
}
uint32_t descriptor = 0;
int16_t WriteTheDescriptor(int16_t) {
  int16_t result = 0;
  return UtilWriteDescriptors(nullptr, descriptor, 0, Answering12, &result);
}

}  // namespace

TEST(HostCallWatch, EachWatchedFunctionTellsItsCallCodeAndBytes) {
  struct Case {
    const char* what;
    int16_t (*run)(int16_t file);
    plughost::FaultPlan plan;
    WatchedCall call;
    int16_t code;
    int32_t bytes;
  };
  descriptor = plughost::NewDescriptor(0);
  const Case cases[] = {
      {"GetEOF", MeasureLength, {}, WatchedCall::GetEOF, 0, 0},
      {"GetFPos without a place to store", PositionNowhere, {}, WatchedCall::GetFPos, plughost::kBadParameter, 0},
      {"SetFPos past the end", SeekPastTheEnd, {}, WatchedCall::SetFPos, plughost::kBadPosition, 0},
      {"FSRead of 4 bytes", ReadFourFromTwo, {}, WatchedCall::FSRead, 0, 4},
      {"FSRead over the end", ReadEightFromSeven, {}, WatchedCall::FSRead, plughost::kFileEnded, 3},
      {"FSRead that the plan fails", ReadFour, FailingRead(), WatchedCall::FSRead, plughost::kIoError, 0},
      {"UtilReadDescriptors without parameters", ReadNoParameters, {}, WatchedCall::ReadDescriptors, 0, 0},
      {"UtilReadDescriptors that the plan fails", ReadNoParameters, FailingScripting(), WatchedCall::ReadDescriptors,
       plughost::kScriptingFailed, 0},
      {"UtilWriteDescriptors passing on an answer", WriteTheDescriptor, {}, WatchedCall::WriteDescriptors, 12, 0},
  };
  TempFile f("0123456789");
  for (const Case& c : cases) {
    // Each case calls the function once more with no watcher: that call is told to nobody.
    for (bool watching : {true, false}) {
      told.clear();
      plughost::SetFaultPlan(c.plan);
      const plughost::HostCallWatcher before = plughost::WatchHostCalls(watching ? Record : nullptr);
      EXPECT_EQ(before, nullptr) << c.what;
      // The seek some cases make first is told too; the case's own call is the last one told.
      const int16_t code = c.run(f.ref());
      EXPECT_EQ(plughost::WatchHostCalls(nullptr), watching ? Record : nullptr) << c.what;
      plughost::SetFaultPlan(plughost::FaultPlan{});
      EXPECT_EQ(code, c.code) << c.what;
      if (!watching) {
        EXPECT_TRUE(told.empty()) << c.what;
        continue;
      }
      ASSERT_FALSE(told.empty()) << c.what;
      EXPECT_EQ(told.back().call, c.call) << c.what;
      EXPECT_EQ(told.back().code, c.code) << c.what;
      EXPECT_EQ(told.back().bytes, c.bytes) << c.what;
    }
  }
  plughost::DisposeDescriptor(descriptor);
}

TEST(HostCallWatch, SettingAWatcherAnswersTheOneItReplaces) {
  auto other = [](WatchedCall, int16_t, int32_t) {};
  const plughost::HostCallWatcher second = other;
  EXPECT_EQ(plughost::WatchHostCalls(Record), nullptr);
  EXPECT_EQ(plughost::WatchHostCalls(second), Record);
  told.clear();
  int32_t length = 0;
  TempFile f("abc");
  EXPECT_EQ(GetEOF(f.ref(), &length), 0);
  EXPECT_TRUE(told.empty()) << "only the watcher in force is told";
  EXPECT_EQ(plughost::WatchHostCalls(nullptr), second);
}
