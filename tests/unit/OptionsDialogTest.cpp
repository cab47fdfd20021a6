// The options dialog's procedure under the window-system stand-in: the buttons it checks when the
// dialog opens, what OK and Cancel store, and the 3-D control library on systems before version 4.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "frame/Handlers.h"
#include "frame/Platform.h"
#include "testing/TestHost.h"
#include "ui/Options.h"
#include "ui/Version.h"
#include "winstub/WinStub.h"

namespace {

const int kOptionsTemplate = 16002;
const int kNoInterlace = 8001, kAdam7 = 8002;
const int kFilterButton = 8010;  // button 8010 + n stands for filter choice n
// The low byte is the major version and the next byte the minor one: 0x00000A03 gives 3 and 0x0A,
// which is 3.10.
const uint32_t kVersion6 = 0x1DB10106, kVersion310 = 0x00000A03;

// Every test starts from a fresh stand-in and a system of version 4 or later, and leaves them so.
class OptionsDialogProcedure : public ::testing::Test {
 protected:
  void SetUp() override {
    WinStubReset();
    ProbeWindowsVersion();
  }
  void TearDown() override {
    WinStubReset();
    ProbeWindowsVersion();
  }
};

// The two option blocks are copies, so they can still be compared after the document they came
// from is gone.
struct DialogRun {
  bool confirmed = false;
  PngFileInfo before{}, after{};
  WinStubDialogReport report{};
  std::vector<WinStubEvent> events;
};

// Returns nothing because ASSERT_EQ can only be used in a void function. A refused script ends
// this function but not its caller, which goes on with the script set before.
void SetScript(const char* script) {
  char error[160] = "";
  ASSERT_EQ(WinStubSetScript(script, error, sizeof error), 1) << script << ": " << error;
}

// Runs the dialog once on a document whose options are `interlace` and `filter`, the user doing `script`.
DialogRun RunDialog(uint8_t interlace, uint8_t filter, const char* script) {
  DialogRun run;
  SetScript(script);
  harness::Call call;
  call.info()->interlace = interlace;
  call.info()->filterChoice = filter;
  run.before = *call.info();
  run.confirmed = RunOptionsDialog(call.g);
  run.after = *call.info();
  EXPECT_EQ(WinStubLastDialog(&run.report), 1) << "no dialog ran for " << script;
  WinStubEvent events[32];
  const int count = WinStubLibraryEvents(events, 32);
  run.events.assign(events, events + std::min(count, 32));
  return run;
}

// The buttons as they stood when the dialog opened, before any script step. The tests compare
// whole vectors, so the order counts too: the interlace button comes before the filter button.
std::vector<int> Checked(const WinStubDialogReport& report) {
  return std::vector<int>(report.checkedAtInit, report.checkedAtInit + report.checkedAtInitCount);
}

TEST_F(OptionsDialogProcedure, OpensWithTheDocumentsOptionsChecked) {
  struct Case {
    uint8_t interlace, filter;
    std::vector<int> checked;
  };
  const Case cases[] = {
      {0, FilterNone, {kNoInterlace, kFilterButton + 0}},   {0, FilterSub, {kNoInterlace, kFilterButton + 1}},
      {1, FilterUp, {kAdam7, kFilterButton + 2}},           {1, FilterAverage, {kAdam7, kFilterButton + 3}},
      {1, FilterPaeth, {kAdam7, kFilterButton + 4}},        {0, FilterAdaptive, {kNoInterlace, kFilterButton + 5}},
      {2, FilterSub, {kAdam7, kFilterButton + 1}},  // any interlace but 0 is Adam7
      {255, FilterNone, {kAdam7, kFilterButton + 0}},
  };
  for (const Case& c : cases) {
    // Cancelling ends the dialog without touching the buttons, as only the state at opening
    // matters here.
    const DialogRun run = RunDialog(c.interlace, c.filter, "cancel");
    // Streamed as it is, a uint8_t would print as a character, so the numbers are turned into text
    // first.
    const std::string label = "interlace " + std::to_string(c.interlace) + ", filter " + std::to_string(c.filter);
    EXPECT_EQ(run.report.templateId, kOptionsTemplate) << label;
    EXPECT_EQ(run.report.initAnswer, 1) << label;
    EXPECT_EQ(run.report.parent, 0u) << label << ": the record's dialog window";
    EXPECT_EQ(Checked(run.report), c.checked) << label;
  }
}

TEST_F(OptionsDialogProcedure, OkStoresTheButtonsChecked) {
  struct Case {
    uint8_t interlace, filter;
    const char* script;
    uint8_t storedInterlace, storedFilter;
  };
  // What is stored follows from the buttons left checked at OK. In the fifth case 8001 stores
  // interlace 0 and 8011 stores filter choice 1, FilterSub. In the sixth three filter buttons are
  // clicked in turn and the last, 8013, wins with choice 3, FilterAverage. Steps may be parted by
  // semicolons or line breaks, and a click on button 1, command 1 and "ok" all confirm.
  const Case cases[] = {
      {0, FilterNone, "ok", 0, FilterNone},
      {1, FilterPaeth, "press OK", 1, FilterPaeth},
      {2, FilterUp, "ok", 1, FilterUp},  // stored as the buttons say, not as it came
      {0, FilterNone, "click 8002; click 8014; ok", 1, FilterPaeth},
      {1, FilterAverage, "click 8001; click 8011; ok", 0, FilterSub},
      {1, FilterAverage, "click 8012; click 8015; click 8013; ok", 1, FilterAverage},
      {0, FilterSub, "click 8015\nclick 8002\npress ok", 1, FilterAdaptive},
      {1, FilterSub, "click 8010; command 1", 1, FilterNone},
      {0, FilterNone, "click 1", 0, FilterNone},  // a click on OK is OK
  };
  for (const Case& c : cases) {
    const DialogRun run = RunDialog(c.interlace, c.filter, c.script);
    EXPECT_TRUE(run.confirmed) << c.script;
    EXPECT_EQ(run.report.ended, 1) << c.script;
    EXPECT_EQ(run.report.endResult, 1) << c.script;
    EXPECT_EQ(run.after.interlace, c.storedInterlace) << c.script;
    EXPECT_EQ(run.after.filterChoice, c.storedFilter) << c.script;
    // Nothing else of the block changes.
    PngFileInfo expected = run.before;
    expected.interlace = c.storedInterlace;
    expected.filterChoice = c.storedFilter;
    EXPECT_EQ(std::memcmp(&run.after, &expected, sizeof expected), 0) << c.script;
  }
}

TEST_F(OptionsDialogProcedure, CancelAndAnUnfinishedDialogStoreNothing) {
  struct Case {
    const char* script;
    bool ended;  // false: the user stopped without OK or Cancel
  };
  const Case cases[] = {
      {"cancel", true},
      {"click 8002; click 8014; cancel", true},
      {"click 8001; click 8015; press Cancel", true},
      {"click 2", true},
      {"click 8002; click 8011", false},
      {"", false},
  };
  for (const Case& c : cases) {
    // The document starts with interlace 0 and FilterUp, so clicks such as 8002 and 8014 would
    // show in the block if they were stored without OK.
    const DialogRun run = RunDialog(0, FilterUp, c.script);
    EXPECT_FALSE(run.confirmed) << c.script;
    EXPECT_EQ(std::memcmp(&run.after, &run.before, sizeof run.before), 0) << c.script;
    EXPECT_EQ(run.report.ended, c.ended ? 1 : 0) << c.script;
    EXPECT_EQ(run.report.outOfSteps, c.ended ? 0 : 1) << c.script;
    // A dialog that ran out of steps was never ended by its procedure, so it has no end result to
    // check; 2 is the result of Cancel.
    if (c.ended) {
      EXPECT_EQ(run.report.endResult, 2) << c.script;
    }
  }
}

TEST_F(OptionsDialogProcedure, AFilterChoiceOutsideTheRangeChecksNoFilterButtonAndOkStoresAdaptive) {
  struct Case {
    uint8_t interlace, filter;
    const char* script;
    uint8_t storedInterlace, storedFilter;
  };
  // With no filter button checked, OK falls back to FilterAdaptive, while the interlace is still
  // read from its own buttons. In the last case filter 7 checks nothing at first, then the click
  // on 8013 stores choice 3, FilterAverage.
  const Case cases[] = {
      {0, FilterUnset, "ok", 0, FilterAdaptive},
      {1, 6, "ok", 1, FilterAdaptive},    // a filter type above 4 recorded from a file reads as 6 here
      {1, 255, "ok", 1, FilterAdaptive},
      {0, FilterUnset, "click 8002; ok", 1, FilterAdaptive},
      {1, 7, "click 8013; ok", 1, FilterAverage},  // once the user picks one, that one counts
  };
  for (const Case& c : cases) {
    const DialogRun run = RunDialog(c.interlace, c.filter, c.script);
    const std::string label = std::to_string(c.filter) + ": " + c.script;
    // Exactly one button is expected, the interlace one; a checked filter button would make the
    // vector longer and fail the comparison.
    EXPECT_EQ(Checked(run.report), std::vector<int>{c.interlace == 0 ? kNoInterlace : kAdam7}) << label;
    EXPECT_TRUE(run.confirmed) << label;
    EXPECT_EQ(run.after.interlace, c.storedInterlace) << label;
    EXPECT_EQ(run.after.filterChoice, c.storedFilter) << label;
  }
  // Cancel keeps the value that is outside the range.
  const DialogRun cancelled = RunDialog(0, FilterUnset, "cancel");
  EXPECT_EQ(cancelled.after.filterChoice, FilterUnset);
}

TEST_F(OptionsDialogProcedure, TheProcedureHandlesOkAndCancelButLeavesClicksToTheButtons) {
  const DialogRun run = RunDialog(0, FilterNone, "click 8002; click 8011; click 8013; command 9999; ok");
  EXPECT_EQ(run.report.stepsTaken, 5);
  // The three clicks and command 9999 come back unhandled; of the five steps only OK is taken by
  // the procedure.
  EXPECT_EQ(run.report.unhandledCommands, 4);
  EXPECT_TRUE(run.confirmed);
}

// Options start with no scripting parameters shows the dialog; a cancel there is the user's cancel.
TEST_F(OptionsDialogProcedure, OptionsStartReportsTheDialogsOutcome) {
  struct Case {
    const char* script;
    int16_t result;
    uint8_t optionsSet, interlace, filter;
  };
  const Case cases[] = {
      {"click 8002; click 8014; ok", ResultOk, 1, 1, FilterPaeth},
      {"ok", ResultOk, 1, 0, FilterUp},
      {"click 8002; cancel", ResultUserCancelled, 0, 0, FilterUp},
  };
  // A bitmap is saved as a 1-bit grayscale file and takes the same options as every other mode.
  for (const int16_t mode : {ModeBitmap, ModeGrayscale, ModeIndexed, ModeRGB}) {
    for (const Case& c : cases) {
      const std::string what = std::string(c.script) + ", mode " + std::to_string(mode);
      SetScript(c.script);
      harness::Call call;
      call.record->colourMode = mode;
      call.record->planeCount = mode == ModeRGB ? 3 : 1;
      call.info()->filterChoice = FilterUp;
      OptionsStart(call.g);
      EXPECT_EQ(call.g->resultCode, c.result) << what;
      EXPECT_EQ(call.info()->optionsSet, c.optionsSet) << what;
      EXPECT_EQ(call.info()->interlace, c.interlace) << what;
      EXPECT_EQ(call.info()->filterChoice, c.filter) << what;
    }
  }
  // A mode the writer has no colour type for is refused before any dialog.
  SetScript("ok");
  harness::Call call;
  call.record->colourMode = ModeRGB + 1;
  OptionsStart(call.g);
  EXPECT_EQ(call.g->resultCode, ResultBadParameters);
  EXPECT_EQ(call.info()->optionsSet, 0);
}

// Rows longer than the writer's 65535 bytes are refused before the dialog asks anything, with
// write start's code: the script would cancel a dialog that ran.
TEST_F(OptionsDialogProcedure, RowsTooLongToSaveAreRefusedBeforeTheDialog) {
  struct Case {
    int16_t mode, planes;
    int16_t width;
    int16_t result;
  };
  const Case cases[] = {
      {ModeRGB, 4, 16384, ResultBadParameters},   // 65536 bytes
      {ModeRGB, 3, 21845, ResultUserCancelled},   // 65535 bytes: the dialog runs
      {ModeGrayscale, 2, 32767, ResultUserCancelled},  // 65534 bytes
      {ModeRGB, 5, 16384, ResultBadParameters},   // the fifth plane is not saved, four are too many
  };
  for (const Case& c : cases) {
    SetScript("cancel");
    harness::Call call;
    call.record->colourMode = c.mode;
    call.record->planeCount = c.planes;
    call.record->columnCount = c.width;
    call.record->rowCount = 1;
    OptionsStart(call.g);
    EXPECT_EQ(call.g->resultCode, c.result) << c.width << " x " << c.planes;
    EXPECT_EQ(call.info()->optionsSet, 0) << c.width << " x " << c.planes;
  }
}

// ---- the 3-D control library, before version 4 ----

std::vector<int> Kinds(const std::vector<WinStubEvent>& events) {
  // Keeps only the kinds, in the order the events happened, so that a whole sequence of library
  // calls can be compared at once.
  std::vector<int> kinds;
  for (const WinStubEvent& e : events) kinds.push_back(e.kind);
  return kinds;
}

// Setting the version alone has no effect on the dialog; the probe must follow to bring the flag
// into line.
void UseVersion(uint32_t word) {
  WinStubSetVersion(word);
  ProbeWindowsVersion();
}

TEST_F(OptionsDialogProcedure, BeforeVersion4TheThreeDLibraryIsRegisteredSubclassedUnregisteredAndFreed) {
  const char* script = "click 8002; click 8014; ok";
  // The fixture has left a system of version 4 or later, so this run is the one without the
  // library that the old system's outcome is compared with.
  const DialogRun modern = RunDialog(0, FilterNone, script);
  EXPECT_TRUE(modern.events.empty()) << "version 6.1 loaded a library";

  WinStubSetThreeDLibrary(1, WinStubCtl3dAllExports);
  UseVersion(kVersion310);
  ASSERT_FALSE(windowsVersion4);
  const DialogRun old = RunDialog(0, FilterNone, script);

  // An ASSERT, because the checks below index the events 0 to 4 and need all five to be there.
  ASSERT_EQ(Kinds(old.events), (std::vector<int>{WinStubLoadFound, WinStubRegistered, WinStubSubclassed,
                                                 WinStubUnregistered, WinStubFreed}));
  EXPECT_STREQ(old.events[0].name, "CTL3D32.DLL");
  EXPECT_EQ(old.events[1].a, reinterpret_cast<uintptr_t>(moduleHandle)) << "registered with the module handle";
  EXPECT_NE(moduleHandle, nullptr) << "the loader entry kept no module handle";
  EXPECT_EQ(old.events[2].a, old.report.window) << "subclassed another window than the dialog";
  EXPECT_EQ(old.events[2].b, 0xFFFFu) << "not every kind of control";
  EXPECT_EQ(old.events[3].a, reinterpret_cast<uintptr_t>(moduleHandle));
  EXPECT_EQ(old.events[4].a, old.events[0].a) << "freed another library than the one loaded";

  // The outcome is the same as without the library.
  EXPECT_EQ(old.confirmed, modern.confirmed);
  EXPECT_EQ(std::memcmp(&old.after, &modern.after, sizeof old.after), 0);
  EXPECT_EQ(Checked(old.report), Checked(modern.report));
  EXPECT_EQ(old.after.interlace, 1);
  EXPECT_EQ(old.after.filterChoice, FilterPaeth);

  // The subclassing happens inside the dialog: by the time it is unregistered no dialog is running,
  // and the next dialog loads the library anew.
  const DialogRun again = RunDialog(1, FilterSub, "cancel");
  EXPECT_EQ(Kinds(again.events).size(), 10u);
  EXPECT_FALSE(again.confirmed);
}

TEST_F(OptionsDialogProcedure, AMissingThreeDLibraryOrExportOnlyLeavesTheDialogFlat) {
  struct Case {
    bool installed;
    unsigned exports;
    std::vector<int> kinds;
  };
  // Each export is used or passed over on its own: with only the unregister export present, the
  // library is unregistered though it was never registered. A library that was found is freed in
  // every case, and one that is missing leaves nothing to free.
  const Case cases[] = {
      {false, WinStubCtl3dAllExports, {WinStubLoadMissing}},
      {true, 0, {WinStubLoadFound, WinStubFreed}},
      {true, WinStubCtl3dRegister, {WinStubLoadFound, WinStubRegistered, WinStubFreed}},
      {true, WinStubCtl3dUnregister, {WinStubLoadFound, WinStubUnregistered, WinStubFreed}},
      {true, WinStubCtl3dSubclassDlgEx, {WinStubLoadFound, WinStubSubclassed, WinStubFreed}},
      {true, WinStubCtl3dRegister | WinStubCtl3dSubclassDlgEx,
       {WinStubLoadFound, WinStubRegistered, WinStubSubclassed, WinStubFreed}},
  };
  for (const Case& c : cases) {
    // Clears the events of the case before, which would otherwise precede this one's. It also
    // undoes the library and version settings, so both must be set again after it.
    WinStubReset();
    WinStubSetThreeDLibrary(c.installed ? 1 : 0, c.exports);
    UseVersion(kVersion310);
    const DialogRun run = RunDialog(1, FilterAverage, "click 8001; click 8012; ok");
    const std::string label = std::string(c.installed ? "installed" : "missing") + ", exports " + std::to_string(c.exports);
    EXPECT_EQ(Kinds(run.events), c.kinds) << label;
    EXPECT_TRUE(run.confirmed) << label;
    EXPECT_EQ(run.after.interlace, 0) << label;
    EXPECT_EQ(run.after.filterChoice, FilterUp) << label;
  }
}

TEST_F(OptionsDialogProcedure, Version4AndLaterNeverLoadTheThreeDLibrary) {
  WinStubSetThreeDLibrary(1, WinStubCtl3dAllExports);
  // All four have a major version of at least 4 in the low byte; the first two sit right at the
  // limit, with and without the top bit set.
  for (uint32_t word : {0xC0000004u, 0x05650004u, 0x0A280105u, kVersion6}) {
    WinStubReset();
    WinStubSetThreeDLibrary(1, WinStubCtl3dAllExports);
    UseVersion(word);
    const DialogRun run = RunDialog(0, FilterNone, "ok");
    // Even a failed load leaves an event, so an empty list shows that loading was not attempted at
    // all.
    EXPECT_TRUE(run.events.empty()) << std::hex << word;
    EXPECT_TRUE(run.confirmed) << std::hex << word;
  }
}

// ---- the stand-in's scripts ----

TEST(StandInScript, RefusesWhatIsNoStepAndKeepsTheScriptInForce) {
  WinStubReset();
  char error[160] = "";
  for (const char* bad : {"jump 8002", "click", "click 8002 8003", "click -1", "click 70000", "press", "ok now"}) {
    error[0] = '\0';
    EXPECT_EQ(WinStubSetScript(bad, error, sizeof error), 0) << bad;
    EXPECT_NE(std::string(error).find("not a dialog step"), std::string::npos) << bad << ": " << error;
  }
  // The last good script still answers the dialog.
  ASSERT_EQ(WinStubSetScript("cancel", error, sizeof error), 1);
  ASSERT_EQ(WinStubSetScript("wave", error, sizeof error), 0);
  harness::Call call;
  EXPECT_FALSE(RunOptionsDialog(call.g));
  WinStubReset();
}

TEST(StandInScript, WithoutAScriptEveryDialogIsConfirmedAtOnce) {
  WinStubReset();
  harness::Call call;
  call.info()->interlace = 1;
  call.info()->filterChoice = FilterSub;
  EXPECT_TRUE(RunOptionsDialog(call.g));
  EXPECT_TRUE(RunOptionsDialog(call.g));
  WinStubDialogReport report{};
  ASSERT_EQ(WinStubLastDialog(&report), 1);
  EXPECT_EQ(WinStubDialogCount(), 2);
  EXPECT_EQ(report.stepsTaken, 1);
  EXPECT_EQ(call.info()->interlace, 1);
  EXPECT_EQ(call.info()->filterChoice, FilterSub);
  WinStubReset();
}

}  // namespace
