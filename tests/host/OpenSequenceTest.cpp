// The open sequence against the scripted test plug-in: the order of the selectors, read finish
// after every failure, rows streamed without a canvas, out-of-order pieces gathered on one, and
// the host's refusals of a plug-in that misbehaves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HostFaults.h"
#include "HostOpen.h"
#include "HostTestFiles.h"

using plughost::OpenOutcome;

namespace {

// Keeps the rows it is sent, and how many plug-in calls had been made when each arrived.
struct MemorySink : plughost::RowSink {
  // Open points this at its own module before the open and clears it before that module goes. Row
  // dereferences it, so a row may reach the sink only in between.
  const plughost::PluginModule* module = nullptr;
  plughost::ImageLayout layout;
  std::vector<uint8_t> rows;
  std::vector<size_t> callsAtRow;
  int restarts = 0;
  bool ended = false, abandoned = false;

  bool Begin(const plughost::ImageLayout& l, const FormatParams&) override {
    layout = l;
    return true;
  }
  bool Row(const uint8_t* row) override {
    // Takes the full rowStride, so the bytes after the last sample are compared too. Begin must
    // have come first, because layout gives the length.
    rows.insert(rows.end(), row, row + layout.rowStride);
    // The trace has one entry for each plug-in call so far, which tells a row streamed during the
    // read from one written after read finish.
    callsAtRow.push_back(module->trace.size());
    return true;
  }
  bool Restart() override {
    ++restarts;
    // Rows come again from the top, so what was kept is dropped and a sink restarted midway still
    // ends with one copy of the image. callsAtRow is not cleared and keeps the entries of the
    // withdrawn rows.
    rows.clear();
    return true;
  }
  // The assignment is intended: it notes the call and returns true in one step.
  bool End() override { return ended = true; }
  void Abandon() override { abandoned = true; }
  std::string Error() const override { return ""; }
};

// What one run of Open leaves behind. The document has already been disposed when Open returns, so
// the tests look at the other members.
struct Opened {
  OpenOutcome outcome;
  std::vector<int16_t> selectors;
  MemorySink sink;
  plughost::Document document;
  plughost::Accounting after;
};

// Opens a scenario through the test plug-in, loaded afresh.
void Open(const std::string& scenario, Opened* o, const plughost::FaultPlan& faults = {}) {
  plughost::PluginModule module;
  std::string error;
  ASSERT_TRUE(plughost::LoadPlugin(FAKE_PLUGIN, &module, &error)) << error;
  hosttest::TempFile file(scenario);
  o->sink.module = &module;
  // Set after loading and taken back straight after the open, so that an injected fault hits only
  // the open and not the load, the clean-up or the next test.
  plughost::SetFaultPlan(faults);
  o->outcome = plughost::OpenDocument(&module, file.path, &o->document, {&o->sink});
  plughost::SetFaultPlan({});
  o->selectors = plughost::TracedSelectors(module);
  o->sink.module = nullptr;
  // Counted before the document is disposed, so blocks the document still owns are included, while
  // those of the read itself should be gone by now.
  o->after = plughost::GetAccounting();
  plughost::DisposeDocument(&o->document);
  plughost::UnloadPlugin(&module);
}

// The trace a read should leave: prepare, start, the given number of continues, then finish.
// Selectors(3) has six entries.
std::vector<int16_t> Selectors(int continues, bool finish = true) {
  std::vector<int16_t> s = {SelReadPrepare, SelReadStart};
  for (int i = 0; i < continues; ++i) s.push_back(SelReadContinue);
  if (finish) s.push_back(SelReadFinish);
  return s;
}

// Looks for a part of a message, so the tests depend on one telling word and not on the full
// wording.
bool Mentions(const std::vector<std::string>& lines, const std::string& word) {
  for (const std::string& line : lines)
    if (line.find(word) != std::string::npos) return true;
  return false;
}

}  // namespace

TEST(OpenSequence, DeliversEveryModeAndOrderIntact) {
  struct Case {
    const char* scenario;
    // True for the orders that return to earlier rows or send parts of them: reverse, adam7, tiles
    // and planes. Rows from the top down and whole images need no canvas, padded and planar ones
    // included.
    bool canvas;
  };
  const Case cases[] = {
      {"mode 3\nplanes 3\nsize 5 4\n", false},
      {"mode 3\nplanes 4\nsize 5 4\npixelpad 1\nrowpad 3\n", false},
      {"mode 3\nplanes 3\nsize 5 4\nplanar\n", false},
      {"mode 1\nplanes 1\nsize 7 3\norder whole\n", false},
      {"mode 1\nplanes 2\nsize 6 5\norder reverse\n", true},
      {"mode 2\nplanes 1\nsize 9 9\norder adam7\npalette 16\n", true},
      {"mode 3\nplanes 4\nsize 11 10\norder adam7\n", true},
      {"mode 0\nsize 13 10\norder adam7\n", true},
      {"mode 0\nsize 13 5\n", false},
      {"mode 0\nsize 20 7\norder tiles\n", true},
      {"mode 3\nplanes 3\nsize 7 7\norder tiles\n", true},
      {"mode 3\nplanes 3\nsize 4 3\norder planes\n", true},
      {"mode 1\nplanes 1\nsize 1 9\norder adam7\n", true},  // row 0 streams, then the passes go back
  };
  for (const Case& c : cases) {
    Opened o;
    Open(c.scenario, &o);
    EXPECT_TRUE(plughost::OpenSucceeded(o.outcome)) << c.scenario << (o.outcome.hostErrors.empty() ? "" : o.outcome.hostErrors[0]);
    EXPECT_EQ(o.outcome.usedCanvas, c.canvas) << c.scenario;
    EXPECT_EQ(o.sink.rows, hosttest::ExpectedImage(o.outcome.described)) << c.scenario;
    EXPECT_TRUE(o.sink.ended) << c.scenario;
    EXPECT_FALSE(o.sink.abandoned) << c.scenario;
    EXPECT_EQ(o.selectors.front(), SelReadPrepare);
    EXPECT_EQ(o.selectors.back(), SelReadFinish);
    // The count was taken while the document still existed, so an open must give back its buffers
    // by itself and not leave them to DisposeDocument.
    EXPECT_EQ(o.after.buffersHeld, 0) << c.scenario;
  }
}

TEST(OpenSequence, BitmapRowsKeepTheBitsAfterTheirLastPixel) {
  struct Case {
    const char* scenario;
    // Whether the ones set after the last pixel must reach the sink. 13 pixels use one byte and
    // five bits of the next, so three bits are left over; 16 pixels leave none.
    bool paddingKept;
  };
  const Case cases[] = {
      {"mode 0\nsize 13 4\npaddingones\n", true},
      {"mode 0\nsize 13 4\npaddingones\norder whole\n", true},
      {"mode 0\nsize 13 4\npaddingones\norder reverse\n", true},
      {"mode 0\nsize 16 2\npaddingones\n", true},  // no padding to keep
      {"mode 0\nsize 13 4\n", false},
  };
  for (const Case& c : cases) {
    Opened o;
    Open(c.scenario, &o);
    ASSERT_TRUE(plughost::OpenSucceeded(o.outcome)) << c.scenario;
    EXPECT_EQ(o.sink.rows, hosttest::ExpectedImage(o.outcome.described, c.paddingKept)) << c.scenario;
  }
}

TEST(OpenSequence, FullRowsStreamAsTheyArriveWithoutACanvas) {
  Opened o;
  Open("mode 3\nplanes 3\nsize 6 5\n", &o);
  ASSERT_TRUE(plughost::OpenSucceeded(o.outcome));
  EXPECT_FALSE(o.outcome.usedCanvas);
  EXPECT_EQ(o.selectors, Selectors(6)) << "five rows, then a call that ends it";
  // Row r reaches the sink during the host's handling of continue call r + 1.
  ASSERT_EQ(o.sink.callsAtRow.size(), 5u);
  // Prepare and start are the first two entries, so row 0 arrives at a trace of 3 and row 4 at 7.
  // Rows held back until the end would all show 9.
  for (size_t r = 0; r < 5; ++r) EXPECT_EQ(o.sink.callsAtRow[r], 2 + r + 1) << r;
  EXPECT_EQ(o.sink.restarts, 0);
}

TEST(OpenSequence, OutOfOrderPiecesGoToTheSinksOnlyAtTheEnd) {
  Opened o;
  Open("mode 1\nplanes 1\nsize 4 4\norder reverse\n", &o);
  ASSERT_TRUE(plughost::OpenSucceeded(o.outcome));
  EXPECT_TRUE(o.outcome.usedCanvas);
  // selectors was copied after the open, so its size is the total number of calls, and a row that
  // shows this number came after the last of them.
  for (size_t calls : o.sink.callsAtRow) EXPECT_EQ(calls, o.selectors.size()) << "written after read finish";
}

TEST(OpenSequence, ReadFinishFollowsEveryFailureOnceStartWasCalled) {
  struct Case {
    const char* scenario;
    int16_t result, failedSelector;
    std::vector<int16_t> selectors;
  };
  // fail names a selector, a result and, for continue, which call fails: "fail 3 -108 3" lets two
  // continues pass and fails the third. Three rows take four continues when nothing fails, hence
  // Selectors(4) where finish itself fails; finish is not called a second time.
  const Case cases[] = {
      {"size 4 3\nfail 2 -30501\n", -30501, SelReadStart, Selectors(0)},
      {"size 4 3\nfail 3 -19 1\n", -19, SelReadContinue, Selectors(1)},
      {"size 4 3\nfail 3 -108 3\n", -108, SelReadContinue, Selectors(3)},
      {"size 4 3\nfail 4 -128\n", -128, SelReadFinish, Selectors(4)},
      {"this is not a scenario\n", -30501, SelReadStart, Selectors(0)},
  };
  for (const Case& c : cases) {
    Opened o;
    Open(c.scenario, &o);
    EXPECT_EQ(o.outcome.result, c.result) << c.scenario;
    EXPECT_EQ(o.outcome.failedSelector, c.failedSelector) << c.scenario;
    EXPECT_EQ(o.selectors, c.selectors) << c.scenario;
    EXPECT_TRUE(o.outcome.leaks.empty()) << c.scenario << ": read finish released everything";
    // A failure the plug-in returns shows in result and failedSelector only. Host errors are for
    // what the host itself finds wrong.
    EXPECT_TRUE(o.outcome.hostErrors.empty()) << c.scenario;
    EXPECT_TRUE(o.sink.abandoned) << c.scenario;
    EXPECT_FALSE(o.sink.ended) << c.scenario;
    EXPECT_FALSE(plughost::OpenSucceeded(o.outcome));
  }
}

TEST(OpenSequence, AFailedContinueDeliversNothing) {
  // The failing call hands over row 1 as well; the host must not take it.
  Opened o;
  Open("size 4 3\nfail 3 -19 2\n", &o);
  // The first continue had already streamed its row when the second failed. It is still here
  // because this sink's Abandon only sets a flag.
  EXPECT_EQ(o.sink.rows.size(), static_cast<size_t>(o.outcome.described.rowStride)) << "row 0 only";
}

TEST(OpenSequence, AFailedPrepareIsNotFollowedByStartOrFinish) {
  plughost::FaultPlan plan;
  plan.handleAlloc = 1;  // the plug-in's globals
  Opened o;
  Open("size 4 3\n", &o, plan);
  EXPECT_EQ(o.outcome.result, ResultOutOfMemory);
  EXPECT_EQ(o.outcome.failedSelector, SelReadPrepare);
  // Read finish is owed only once start was called, so a failed prepare leaves a trace of one
  // entry.
  EXPECT_EQ(o.selectors, std::vector<int16_t>{SelReadPrepare});
  EXPECT_FALSE(o.sink.ended);
}

TEST(OpenSequence, MisbehaviourIsAHostErrorNotACrash) {
  struct Case {
    const char* scenario;
    const char* word;  // in the host error
    bool finished;     // read finish was still called
  };
  // size gives width, then height: "size 4 3" has three rows, so stopping after two is reported as
  // "2 of 3 rows". With adam7 the pieces are not whole rows in order, and the message speaks of
  // undelivered parts instead.
  const Case cases[] = {
      {"size 4 3\nextra 2 0 4 4\n", "not inside", true},
      {"size 4 3\nextra 0 3 1 5\n", "not inside", true},
      {"size 4 3\nextra -1 0 0 4\n", "not inside", true},
      {"size 4 3\nendless\n", "did not finish", true},
      {"size 4 3\nstop 2\n", "2 of 3 rows", true},
      {"size 4 4\norder adam7\nstop 3\n", "undelivered", true},
      {"size 4 3\ndoublerelease\n", "already released", true},
      {"mode 3\nplanes 2\nsize 4 3\n", "planes", true},
      {"mode 3\nplanes 3\nsize 4 3\ndepth 16\n", "sample depth", true},
      {"mode 7\nsize 4 3\n", "mode", true},
      {"size 4 3\nforeigninfo\n", "fileInfoHandle holds a handle the host did not give", true},
  };
  for (const Case& c : cases) {
    Opened o;
    Open(c.scenario, &o);
    // The plug-in itself reported no error, so the result stays 0 and success cannot be judged
    // from it alone.
    EXPECT_EQ(o.outcome.result, 0) << c.scenario;
    // Must stop the test here, since the next message reads hostErrors[0].
    ASSERT_FALSE(o.outcome.hostErrors.empty()) << c.scenario;
    EXPECT_TRUE(Mentions(o.outcome.hostErrors, c.word)) << c.scenario << ": " << o.outcome.hostErrors[0];
    EXPECT_EQ(o.selectors.back() == SelReadFinish, c.finished) << c.scenario;
    EXPECT_TRUE(o.sink.abandoned) << c.scenario;
    EXPECT_FALSE(plughost::OpenSucceeded(o.outcome));
  }
}

TEST(OpenSequence, TheEndlessGuardStopsAfterTwoCallsARowAndSixteen) {
  Opened o;
  Open("size 4 5\nendless\n", &o);
  // Five rows give 26 calls. The width of 4 would give 24, so the numbers also show that rows are
  // counted and not columns.
  EXPECT_EQ(o.outcome.continueCalls, 5 * 2 + 16);
  EXPECT_EQ(o.selectors, Selectors(5 * 2 + 16));
}

TEST(OpenSequence, BlocksStillHeldAfterReadFinishAreLeaks) {
  struct Case {
    const char* scenario;
    const char* kind;
  };
  for (Case c : {Case{"size 4 3\nleak buffer\n", "buffer id"}, Case{"size 4 3\nleak pointer\n", "pointer #"}}) {
    Opened o;
    Open(c.scenario, &o);
    ASSERT_EQ(o.outcome.leaks.size(), 1u) << c.scenario;
    EXPECT_NE(o.outcome.leaks[0].find(c.kind), std::string::npos) << o.outcome.leaks[0];
    EXPECT_TRUE(o.sink.abandoned);
    // One block left behind is enough to fail the open, and the sinks are abandoned as for any
    // other failure.
    EXPECT_FALSE(plughost::OpenSucceeded(o.outcome));
    // Reported, then taken back.
    EXPECT_EQ(o.after.buffersHeld, 0) << c.scenario;
    EXPECT_EQ(o.after.pointersHeld, 0) << c.scenario;
    EXPECT_EQ(o.after.bufferBytesHeld + o.after.pointerBytesHeld, 0) << c.scenario;
  }
}

TEST(OpenSequence, ThePeakAndTheFileInfoBlockAreTheDocuments) {
  // The test plug-in holds its image and a scratch copy of it at once.
  Opened o;
  plughost::PluginModule module;
  std::string error;
  ASSERT_TRUE(plughost::LoadPlugin(FAKE_PLUGIN, &module, &error)) << error;
  hosttest::TempFile file("mode 3\nplanes 3\nsize 10 4\ninterlace 1\nfilter 3\n");
  plughost::Document document;
  // Taken after loading and before the first open, so the later counts show only what the opens
  // add.
  const int handles = plughost::GetAccounting().handlesHeld;
  OpenOutcome outcome = plughost::OpenDocument(&module, file.path, &document, {});
  ASSERT_TRUE(plughost::OpenSucceeded(outcome));
  // A row is 10 pixels of 3 planes, 30 bytes, and four rows make 120; the image and its scratch
  // copy together make 240.
  EXPECT_EQ(outcome.bufferPeak, 2 * 4 * 30);
  EXPECT_EQ(outcome.pointerPeak, 100);
  const PngFileInfo* info = plughost::DocumentFileInfo(document);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->interlace, 1);
  EXPECT_EQ(info->filterChoice, 3);
  EXPECT_EQ(document.layout.width, 10);
  EXPECT_EQ(plughost::GetAccounting().handlesHeld, handles + 2) << "globals and file info";
  // A second open hands the same block back to the plug-in.
  const Handle kept = document.fileInfo;
  outcome = plughost::OpenDocument(&module, file.path, &document, {});
  EXPECT_EQ(document.fileInfo, kept);
  plughost::DisposeDocument(&document);
  plughost::UnloadPlugin(&module);
  // Back to the start only after both calls: the document held the file info, and the plug-in's
  // globals had outlived the opens.
  EXPECT_EQ(plughost::GetAccounting().handlesHeld, handles);
}

TEST(OpenSequence, AFileThatCannotBeOpenedNeverReachesThePlugin) {
  plughost::PluginModule module;
  std::string error;
  ASSERT_TRUE(plughost::LoadPlugin(FAKE_PLUGIN, &module, &error)) << error;
  plughost::Document document;
  // Called directly, because Open makes a temporary file that exists.
  const OpenOutcome outcome = plughost::OpenDocument(&module, "/nonexistent/file.png", &document, {});
  EXPECT_TRUE(module.trace.empty());
  EXPECT_TRUE(Mentions(outcome.hostErrors, "cannot open"));
  plughost::UnloadPlugin(&module);
}

TEST(PluginLoading, RefusesWhatIsNoPlugin) {
  plughost::PluginModule module;
  std::string error;
  EXPECT_FALSE(plughost::LoadPlugin("/nonexistent/plugin.so", &module, &error));
  EXPECT_NE(error.find("cannot load"), std::string::npos) << error;
  // The support library is a real module, but without the entry point.
  const std::string support = std::string(PLUGHOST_EXE).substr(0, std::string(PLUGHOST_EXE).rfind('/')) + "/libPLUGIN.so";
  EXPECT_FALSE(plughost::LoadPlugin(support, &module, &error));
  // A missing file would be refused too, so it is the entry point's name in the message that shows
  // the library was loaded and searched.
  EXPECT_NE(error.find("ENTRYPOINT1"), std::string::npos) << error;
  // A refused module must keep no entry point that a caller could use.
  EXPECT_EQ(module.entry, nullptr);
}
