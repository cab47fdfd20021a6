// The record the host builds, and the small support functions: rectangles, scripting utilities,
// the about box's procedure, progress and abort.
#include <gtest/gtest.h>

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "HostDialogs.h"
#include "HostProgress.h"
#include "HostRecord.h"
#include "PluginLibrary.h"

TEST(Record, IsZeroedApartFromTheHostsCallbacksWindowBlocksAndDisplaySettings) {
  FormatParams* record = plughost::NewRecord();
  ASSERT_NE(record, nullptr);
  ASSERT_NE(record->hostWindowInfo, nullptr);
  ASSERT_NE(record->dialogWindowInfo, nullptr);
  EXPECT_NE(record->hostWindowInfo, record->dialogWindowInfo);
  EXPECT_EQ(record->hostWindowInfo->window, 0u);
  EXPECT_EQ(record->dialogWindowInfo->window, 0u);
  EXPECT_NE(record->CheckAbort, nullptr);
  EXPECT_NE(record->ReportProgress, nullptr);
  EXPECT_NE(record->NewHostHandle, nullptr);
  EXPECT_NE(record->hostBufferSuite, nullptr);
  EXPECT_NE(record->displayGamma, 0) << "every record describes the display (HostRecord.h)";
  // Every other byte outside the pointer fields is zero: tables, description, scripting.
  FormatParams copy;
  // The fields are cleared in a copy, so the record keeps its pointers for DisposeRecord. Copying
  // raw bytes brings the padding between fields along, and the loop below requires that to be zero
  // too.
  std::memcpy(&copy, record, sizeof copy);
  // Clears everything from displayGamma to the end of gammaBias in one stretch, so it depends on
  // the order of the fields. A field inserted between them escapes the zero check; one that the
  // host fills elsewhere makes the loop fail.
  std::memset(&copy.displayGamma, 0, offsetof(FormatParams, gammaBias) + sizeof copy.gammaBias -
                                          offsetof(FormatParams, displayGamma));
  copy.hostWindowInfo = nullptr;
  copy.dialogWindowInfo = nullptr;
  copy.CheckAbort = nullptr;
  copy.ReportProgress = nullptr;
  copy.NewHostHandle = nullptr;
  copy.hostBufferSuite = nullptr;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&copy);
  for (size_t i = 0; i < sizeof copy; ++i) ASSERT_EQ(bytes[i], 0) << "byte " << i;
  plughost::DisposeRecord(record);
}

TEST(Record, EachRecordHasItsOwnWindowBlocks) {
  FormatParams* a = plughost::NewRecord();
  FormatParams* b = plughost::NewRecord();
  EXPECT_NE(a->hostWindowInfo, b->hostWindowInfo);
  // Writing through one record and reading the other shows that the blocks are not shared, even in
  // content.
  a->hostWindowInfo->window = 7;
  EXPECT_EQ(b->hostWindowInfo->window, 0u);
  plughost::DisposeRecord(a);
  plughost::DisposeRecord(b);
}

TEST(SupportFunctions, PISetRectStoresTheSidesInRecordOrder) {
  PixelRect rect{};
  // Arguments come as left, top, right, bottom, unlike the top, left, bottom, right of the struct.
  // Four different values make a swapped pair visible.
  PISetRect(&rect, /*left*/ 3, /*top*/ 5, /*right*/ 11, /*bottom*/ 9);
  EXPECT_EQ(rect.top, 5);
  EXPECT_EQ(rect.left, 3);
  EXPECT_EQ(rect.bottom, 9);
  EXPECT_EQ(rect.right, 11);
  PISetRect(nullptr, 1, 2, 3, 4);  // nothing to fill, nothing to crash
}

namespace {
// The callback counts here, outside any test, so each round must reset it before its calls.
int callbackRuns = 0;
uint8_t HOSTCALL CountingCallback(void*, ScriptParamsBlock*, ScriptToken*, int16_t*) {
  ++callbackRuns;
  return 1;
}
}  // namespace

TEST(SupportFunctions, DescriptorUtilitiesWithoutParametersStoreZeroAndCallNothing) {
  using Utility = int16_t(HOSTCALL*)(void*, uint32_t, uint32_t, DescriptorProc, int16_t*);
  // The casts bring both functions to one pointer type, calling convention included, so that a
  // single loop can run them.
  for (Utility utility : {Utility(UtilReadDescriptors), Utility(UtilWriteDescriptors)}) {
    callbackRuns = 0;
    // Starting at 99 proves that the utility stores the 0 itself. The last call passes no result
    // pointer, which must be accepted as well.
    int16_t result = 99;
    EXPECT_EQ(utility(nullptr, 0, 0, CountingCallback, &result), 0);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(callbackRuns, 0);
    EXPECT_EQ(utility(nullptr, 0, 0, CountingCallback, nullptr), 0);
  }
}

// The box has no buttons: it handles its opening, and a command (Return, Escape) or a click ends it.
TEST(SupportFunctions, AboutDialogProcedureIsCountedAndHandlesOpeningCommandsAndClicks) {
  struct Case {
    uint32_t message;
    intptr_t answer;
  };
  for (Case c : {Case{0x0110, 1}, Case{0x0111, 1}, Case{0x0201, 1}, Case{0x0010, 0}, Case{0x0100, 0}, Case{0, 0}}) {
    // The count runs on for the whole process, so only the difference is tested. It rises for
    // messages answered with 0 too.
    const int before = plughost::AboutDialogCallCount();
    EXPECT_EQ(AboutDlgProc(0, c.message, 1, 0), c.answer) << c.message;
    EXPECT_EQ(plughost::AboutDialogCallCount(), before + 1);
  }
  CenterWindow(0, 259);  // nothing to centre without windows
}

TEST(Progress, PercentNeverDividesByZeroAndStaysInRange) {
  struct Case {
    int32_t done, total, percent;
  };
  // Totals of 0 or less give 0, and results are held between 0 and 100, so 15 of 10 is 100. The
  // last two would overflow if multiplied by 100 in 32 bits; 1073741823 of 2147483647 is just
  // under half and rounds down to 49.
  for (Case c : {Case{0, 0, 0}, Case{5, 0, 0}, Case{1, -3, 0}, Case{-1, 10, 0}, Case{1, 4, 25}, Case{10, 10, 100},
                 Case{15, 10, 100}, Case{2147483647, 2147483647, 100}, Case{1073741823, 2147483647, 49}})
    EXPECT_EQ(plughost::ProgressPercent(c.done, c.total), c.percent) << c.done << "/" << c.total;
}

TEST(Progress, DrawsABarOnTheStreamItIsGivenAndClearsIt) {
  FILE* stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  plughost::SetProgressStream(stream);
  FormatParams* record = plughost::NewRecord();
  const int calls = plughost::ProgressCallCount();
  record->ReportProgress(0, 0);
  record->ReportProgress(3, 4);
  record->ReportProgress(3, 4);  // unchanged: not drawn again
  record->ReportProgress(9, 4);
  // All four reports count, including the repeated one that draws nothing.
  EXPECT_EQ(plughost::ProgressCallCount(), calls + 4);
  // The bar must be ended while the stream is still set, so that the clearing lands in the file.
  // The stream is then detached before fclose, so progress no longer points at a closed file.
  plughost::EndProgress();
  plughost::SetProgressStream(nullptr);
  // C requires repositioning between writing and reading the same stream; it also brings the read
  // back to the start.
  std::rewind(stream);
  char text[512] = {};
  const size_t n = std::fread(text, 1, sizeof text - 1, stream);
  std::fclose(stream);
  const std::string drawn(text, n);
  EXPECT_NE(drawn.find("  0%"), std::string::npos) << drawn;
  EXPECT_NE(drawn.find(" 75%"), std::string::npos) << drawn;
  EXPECT_NE(drawn.find("100%"), std::string::npos) << drawn;
  EXPECT_EQ(drawn.find(" 75%"), drawn.rfind(" 75%")) << "a repeated value is drawn once";
  EXPECT_EQ(drawn.back(), '\r') << "the bar is cleared at the end";
  plughost::DisposeRecord(record);
}

TEST(Abort, CheckAbortAnswersOneOnlyAfterCtrlC) {
  FormatParams* record = plughost::NewRecord();
  // The abort flag is shared by the process, so an earlier test could have left it set.
  plughost::ClearAbort();
  EXPECT_EQ(record->CheckAbort(), 0);
  // The handler has to be in place before the raise, since by default SIGINT ends the process.
  // std::raise returns only after the handler has run, so the flag can be read at once.
  plughost::InstallInterruptHandler();
  std::raise(SIGINT);
  EXPECT_EQ(record->CheckAbort(), 1);
  EXPECT_EQ(record->CheckAbort(), 1) << "the flag stays until the host clears it";
  plughost::ClearAbort();
  EXPECT_EQ(record->CheckAbort(), 0);
  // Restores the default action, so Ctrl-C stops the test program again.
  std::signal(SIGINT, SIG_DFL);
  plughost::DisposeRecord(record);
}
