// The save sequence against the scripted test plug-in: the order of the selectors, rows placed in
// whatever layout and order the plug-in asks for (it checks every sample and writes what it found
// as the saved file), finish after every failure, the partial file deleted, the host's refusals of
// a plug-in that misbehaves, and the file-size limit of a short write.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "HostFaults.h"
#include "HostHandles.h"
#include "HostNetpbm.h"
#include "HostOpen.h"
#include "HostSave.h"
#include "HostTestFiles.h"

using plughost::SaveOutcome;

namespace {

// What is left to look at once the module and document are gone. The defaults matter: if
// OpenAndSave stops early, opened stays false, so tests assert it, or something that follows from
// it, before trusting the rest.
struct Saved {
  bool opened = false;
  SaveOutcome outcome;
  std::vector<int16_t> selectors;  // the save's only, after the open's
  bool exists = false;
  std::string file;
  bool keptFileInfo = false;
  plughost::Accounting after;
};

// Opens the scenario through the test plug-in into a document, then saves that document.
void OpenAndSave(const std::string& scenario, Saved* s, const plughost::SaveSettings& settings = {},
                 const plughost::FaultPlan& faults = {}, const std::string& existing = "") {
  plughost::PluginModule module;
  std::string error;
  // A fatal assertion only returns from the function it stands in and needs that function to
  // return void, which is why the results go out through a pointer.
  ASSERT_TRUE(plughost::LoadPlugin(FAKE_PLUGIN, &module, &error)) << error;
  hosttest::TempFile input(scenario);
  hosttest::OutPath out(".png");
  // The temporary stream closes at the end of this statement, so the old contents are on disk
  // before the save begins.
  if (!existing.empty()) std::ofstream(out.path, std::ios::binary) << existing;
  plughost::Document document;
  std::unique_ptr<plughost::RowSink> image = plughost::MakeDocumentImage(&document);
  // The open always runs without faults; the caller's plan is set only around the save and cleared
  // after it, so it cannot reach a later test.
  plughost::SetFaultPlan({});
  s->opened = plughost::OpenSucceeded(plughost::OpenDocument(&module, input.path, &document, {image.get()}));
  // The trace goes on growing from open to save. Its length here is the index at which the save's
  // own selectors begin, which relies on TracedSelectors giving one selector for each traced call.
  const size_t openCalls = module.trace.size();
  if (s->opened) {
    plughost::SetFaultPlan(faults);
    s->outcome = plughost::SaveDocument(&module, &document, out.path, settings);
    plughost::SetFaultPlan({});
  }
  const std::vector<int16_t> all = plughost::TracedSelectors(module);
  s->selectors.assign(all.begin() + static_cast<std::ptrdiff_t>(openCalls), all.end());
  s->exists = out.Exists();
  s->file = out.Contents();
  s->keptFileInfo = document.fileInfo != nullptr;
  // Taken before the document is disposed of and the module unloaded, so that their cleaning up
  // cannot hide a buffer the save left behind.
  s->after = plughost::GetAccounting();
  plughost::DisposeDocument(&document);
  plughost::UnloadPlugin(&module);
}

// The selectors expected of a save that reaches its write family: Selectors(2) is the eight up to
// write start, two continues and a finish, 11 in all. With writeStarted false the list stops at
// write start without a finish, and the caller adds what should follow.
std::vector<int16_t> Selectors(int writeContinues, bool writeStarted = true) {
  std::vector<int16_t> s = {SelOptionsPrepare, SelOptionsStart, SelOptionsFinish, SelEstimatePrepare,
                            SelEstimateStart,  SelEstimateFinish, SelWritePrepare, SelWriteStart};
  if (!writeStarted) return s;
  for (int i = 0; i < writeContinues; ++i) s.push_back(SelWriteContinue);
  s.push_back(SelWriteFinish);
  return s;
}

// Rebuilds the text the test plug-in writes as its saved file. Each rectangle is top, left,
// bottom, right, so {1, 0, 2, 5} becomes "asked 1 0 2 5". The four numbers are read without a
// check, so each inner list must have them.
std::string Log(const std::vector<std::vector<int>>& asked, int mismatches) {
  std::string log;
  for (const auto& a : asked)
    log += "asked " + std::to_string(a[0]) + " " + std::to_string(a[1]) + " " + std::to_string(a[2]) + " " +
           std::to_string(a[3]) + "\n";
  return log + "mismatches " + std::to_string(mismatches) + "\n";
}

bool Mentions(const std::vector<std::string>& lines, const std::string& words) {
  for (const std::string& line : lines)
    if (line.find(words) != std::string::npos) return true;
  return false;
}

}  // namespace

TEST(SaveSequence, EveryLayoutAndOrderGetsTheDocumentsSamples) {
  struct Case {
    const char* what;
    const char* scenario;
    int width, height;
    const char* order;  // rows, twice, halves, whole
  };
  const Case cases[] = {
      {"RGB rows", "mode 3\nplanes 3\nsize 5 3\n", 5, 3, "rows"},
      {"RGBA rows with padded pixels and rows", "mode 3\nplanes 4\nsize 6 2\nsavepixelpad 2\nsaverowpad 3\n", 6, 2,
       "rows"},
      {"RGB of a document with padded rows, asked twice", "mode 3\nplanes 3\nsize 4 3\nrowpad 5\nsaveorder twice\n", 4,
       3, "twice"},
      {"gray with alpha in halves", "mode 1\nplanes 2\nsize 7 2\nsaveorder halves\n", 7, 2, "halves"},
      {"indexed, the whole image at once", "mode 2\nplanes 1\nsize 3 4\nsaveorder whole\n", 3, 4, "whole"},
      {"RGB planar rows", "mode 3\nplanes 3\nsize 4 2\nsaveplanar\n", 4, 2, "rows"},
      {"RGB planar, whole", "mode 3\nplanes 3\nsize 4 2\nsaveplanar\nsaveorder whole\n", 4, 2, "whole"},
      {"the last two of three planes", "mode 3\nplanes 3\nsize 3 2\nsaveplanes 1 2\n", 3, 2, "rows"},
      {"bitmap rows", "mode 0\nsize 13 3\n", 13, 3, "rows"},
      {"bitmap halves, the right ones not on a byte", "mode 0\nsize 13 2\nsaveorder halves\n", 13, 2, "halves"},
      {"bitmap of a document whose rows end in set bits", "mode 0\nsize 5 2\npaddingones\n", 5, 2, "rows"},
      {"1 x 1", "mode 1\nplanes 1\nsize 1 1\n", 1, 1, "rows"},
  };
  for (const Case& c : cases) {
    Saved s;
    OpenAndSave(c.scenario, &s);
    ASSERT_TRUE(s.opened) << c.what;
    // The expected rectangles are worked out from the case's order alone; the saved file,
    // rowsAsked and the number of write-continue calls are then all checked against this one list.
    std::vector<std::vector<int>> asked;
    std::vector<int32_t> tops;
    if (std::string(c.order) == "whole") {
      asked.push_back({0, 0, c.height, c.width});
    } else {
      // "twice" means the whole image from top to bottom and then again, not each row two times
      // running.
      for (int round = 0; round < (std::string(c.order) == "twice" ? 2 : 1); ++round)
        for (int r = 0; r < c.height; ++r) {
          if (std::string(c.order) == "halves") {
            // The split rounds down: a width of 13 gives columns 0 to 6 and 6 to 13, so the right
            // half of a bitmap starts inside a byte and its bits have to be shifted.
            asked.push_back({r, 0, r + 1, c.width / 2});
            asked.push_back({r, c.width / 2, r + 1, c.width});
          } else {
            asked.push_back({r, 0, r + 1, c.width});
          }
        }
    }
    // One entry for each rectangle, repeats kept: two rows in halves give 0, 0, 1, 1. The closing
    // request below the image is not among them.
    for (const auto& a : asked) tops.push_back(a[0]);
    EXPECT_EQ(s.outcome.result, 0) << c.what;
    // The message is only evaluated when the check fails, and then the list has a first element,
    // so the index is valid.
    EXPECT_TRUE(s.outcome.hostErrors.empty()) << c.what << ": " << s.outcome.hostErrors[0];
    EXPECT_TRUE(s.outcome.leaks.empty()) << c.what;
    EXPECT_EQ(s.file, Log(asked, 0)) << c.what;
    EXPECT_EQ(s.outcome.rowsAsked, tops) << c.what;
    // One call per rectangle, and the closing one asked for with the row below the image.
    EXPECT_EQ(s.selectors, Selectors(static_cast<int>(asked.size()) + 1)) << c.what;
    EXPECT_TRUE(s.outcome.fileKept) << c.what;
    EXPECT_EQ(s.outcome.bytes, static_cast<int64_t>(s.file.size())) << c.what;
    EXPECT_EQ(s.after.buffersHeld, 0) << c.what;
  }
}

// Padding separates the two figures: the estimate counts samples only, 120 bytes, while the peak
// includes a spare byte in each pixel and two after the row, 32 bytes.
TEST(SaveSequence, ReportsTheEstimateAndThePeakOfTheSavesOwnBuffers) {
  Saved s;
  OpenAndSave("mode 3\nplanes 4\nsize 6 5\nsavepixelpad 1\nsaverowpad 2\n", &s);
  ASSERT_TRUE(s.outcome.fileKept);
  EXPECT_TRUE(s.outcome.estimated);
  EXPECT_EQ(s.outcome.estimateMinimum, 6 * 5 * 4) << "the test plug-in's estimate";
  EXPECT_EQ(s.outcome.bufferPeak, 6 * 5 + 2) << "one row of 6 pixels of 5 bytes and 2 after, not the open's image";
}

TEST(SaveSequence, APluginFailureEndsItsFamilyWithFinishAndLeavesTheExistingFileAlone) {
  struct Case {
    const char* what;
    const char* failure;
    std::vector<int16_t> selectors;
    // Only picks the wording of the failure message below; every case expects the old file
    // unchanged.
    bool fileTouched;
  };
  const std::vector<int16_t> options = {SelOptionsPrepare, SelOptionsStart, SelOptionsFinish};
  std::vector<int16_t> estimate = options;
  for (int16_t s : {SelEstimatePrepare, SelEstimateStart, SelEstimateFinish}) estimate.push_back(s);
  // A write start that fails is still followed by write finish, with no continue between them.
  std::vector<int16_t> writeStart = Selectors(0, false);
  writeStart.push_back(SelWriteFinish);
  std::vector<int16_t> secondContinue = Selectors(2);
  // In a failure line the first number is the selector, the second the result, and the optional
  // third says which call of that selector fails. A failed prepare gets no finish, while a failed
  // start does. The write finish case has four continues: three rows and the closing call.
  const Case cases[] = {
      {"options prepare", "fail 5 -30500\n", {SelOptionsPrepare}, false},
      {"options start", "fail 6 -30500\n", options, false},
      {"estimate start", "fail 10 -108\n", estimate, false},
      {"write start", "fail 14 -4242\n", writeStart, true},
      {"the second write continue", "fail 15 -128 2\n", secondContinue, true},
      {"write finish", "fail 16 -20\n", Selectors(4), true},
  };
  for (const Case& c : cases) {
    Saved s;
    // Each case starts with a file already at the output path, so leaving it alone can be told
    // from never creating one.
    OpenAndSave(std::string("mode 3\nplanes 3\nsize 4 3\n") + c.failure, &s, {}, {}, "what was there before");
    ASSERT_TRUE(s.opened) << c.what;
    EXPECT_NE(s.outcome.result, 0) << c.what;
    EXPECT_EQ(s.selectors, c.selectors) << c.what;
    EXPECT_FALSE(s.outcome.fileKept) << c.what;
    EXPECT_EQ(s.outcome.bytes, 0) << c.what;
    // The plug-in wrote into the host's temporary file: the file that was there is untouched
    // whether or not the write had begun.
    EXPECT_EQ(s.file, "what was there before")
        << c.what << (c.fileTouched ? ": a failed write leaves the existing file alone" : ": nothing was written");
    EXPECT_EQ(s.after.buffersHeld, 0) << c.what;
  }
}

TEST(SaveSequence, RequestsThatMakeNoSenseAreHostErrors) {
  struct Case {
    const char* what;
    const char* scenario;
    const char* message;
  };
  // An empty rectangle (top and bottom both 1) is refused in the same words as one outside. Plane
  // numbers include the last, so 0 to 3 is one too many for three planes. A pixel pad of -2 leaves
  // a stride of 1 byte for 3 samples, so neighbouring pixels share bytes.
  const Case cases[] = {
      {"a rectangle outside the image", "saveextra 0 0 9 9\n", "write continue 4: piece (top 0, left 0, bottom 9, right 9) is not inside the 4 x 3 image"},
      {"an empty rectangle", "saveextra 1 2 1 3\n", "is not inside the 4 x 3 image"},
      {"a plane the document does not have", "saveplanes 0 3\n", "piece planes 0 to 3 of an image with 3"},
      {"pixels that overlap", "savepixelpad -2\n", "make samples overlap"},
      {"a row never asked for", "saveskip 1\n", "completed the save without asking for row 1"},
      {"no end", "saveendless\n", "did not finish after 28 write-continue calls"},
      {"a file-info block the host never made", "saveforeigninfo\n", "fileInfoHandle holds a handle the host did not give"},
  };
  for (const Case& c : cases) {
    Saved s;
    OpenAndSave(std::string("mode 3\nplanes 3\nsize 4 3\n") + c.scenario, &s);
    ASSERT_TRUE(s.opened) << c.what;
    // Each message is a fragment that any one of the host errors may contain, so further errors
    // beside it do not fail the case.
    EXPECT_TRUE(Mentions(s.outcome.hostErrors, c.message)) << c.what << ": "
                                                           << (s.outcome.hostErrors.empty() ? "no host error" : s.outcome.hostErrors[0]);
    EXPECT_FALSE(plughost::SaveSucceeded(s.outcome)) << c.what;
    EXPECT_FALSE(s.exists) << c.what;
    EXPECT_EQ(s.selectors.back(), SelWriteFinish) << c.what << ": write finish comes all the same";
    EXPECT_EQ(s.after.buffersHeld, 0) << c.what;
  }
}

// A leak leaves the plug-in's result at 0, so the result alone does not tell whether a file was
// kept. The 12 bytes are one row of 4 pixels by 3 planes.
TEST(SaveSequence, ABufferStillHeldAfterWriteFinishIsALeakAndTakenBack) {
  Saved s;
  OpenAndSave("mode 3\nplanes 3\nsize 4 3\nsaveleak\n", &s);
  EXPECT_EQ(s.outcome.result, 0);
  // Fatal, because the next line reads the first entry.
  ASSERT_EQ(s.outcome.leaks.size(), 1u);
  EXPECT_NE(s.outcome.leaks[0].find("12 bytes"), std::string::npos) << s.outcome.leaks[0];
  EXPECT_FALSE(s.exists) << "a save that leaked leaves no file";
  EXPECT_EQ(s.after.buffersHeld, 0) << "the host took the buffer back";
}

TEST(SaveSequence, AShortWriteFailsPastTheLimitAndTheLimitIsLiftedAfterwards) {
  const std::string scenario = "mode 3\nplanes 3\nsize 4 3\n";
  Saved whole;
  // A save without a limit comes first, to learn the exact length that the limits below are
  // measured against.
  OpenAndSave(scenario, &whole);
  ASSERT_TRUE(whole.outcome.fileKept);
  const int64_t length = static_cast<int64_t>(whole.file.size());
  struct Case {
    int64_t limit;
    bool fits;
  };
  // The limit counts bytes that may still be written, so a limit equal to the length succeeds and
  // one byte less fails. Zero must mean that nothing can be written, not that there is no limit.
  // With three "asked" lines of 14 bytes and a closing line of 13, the length is 55 and the limits
  // are 0, 10, 54 and 55.
  for (const Case c : {Case{0, false}, Case{10, false}, Case{length - 1, false}, Case{length, true}}) {
    Saved s;
    plughost::SaveSettings settings;
    settings.failWriteAfter = c.limit;
    OpenAndSave(scenario, &s, settings);
    EXPECT_EQ(s.outcome.result, c.fits ? 0 : ResultWriteError) << "limit " << c.limit << " for " << length << " bytes";
    EXPECT_EQ(s.exists, c.fits) << c.limit;
    if (c.fits) {
      EXPECT_EQ(s.file, whole.file);
    }
  }
  // The limit ends with the save: a later file is written in full.
  hosttest::OutPath after(".txt");
  // 4096 bytes is far more than any limit tried above, so one still in force would cut this file
  // short. The stream is a temporary, closed before the size is read.
  std::ofstream(after.path) << std::string(4096, 'x');
  EXPECT_EQ(after.Contents().size(), 4096u);
}

TEST(SaveSequence, ADocumentWithoutAFileInfoBlockKeepsTheOneOptionsStartMakes) {
  plughost::PluginModule module;
  std::string error;
  ASSERT_TRUE(plughost::LoadPlugin(FAKE_PLUGIN, &module, &error)) << error;
  // The test plug-in's document pattern cannot come from a picture, so it only writes its log;
  // its first open sets up its scenario.
  hosttest::TempFile scenario("mode 1\nplanes 1\nsize 2 1\n");
  plughost::Document opened;
  // Run only for its effect on the plug-in; the outcome is not looked at and no sink is given. The
  // document it fills is dropped, so the one saved below has no file-info block from an open.
  plughost::OpenDocument(&module, scenario.path, &opened, {});
  plughost::DisposeDocument(&opened);
  plughost::NetpbmImage image;
  // A binary graymap of 2 by 1 pixels with the samples 5 and 16. Neither is a zero byte, which
  // would end the literal early.
  ASSERT_TRUE(plughost::ParseNetpbm("P5 2 1 255\n\x05\x10", &image, &error)) << error;
  plughost::Document document;
  document.layout = image.layout;
  document.pixels = image.pixels;
  // Checked first, since otherwise a block already there would make the check after the save
  // meaningless.
  ASSERT_EQ(document.fileInfo, nullptr);
  hosttest::OutPath out(".png");
  const SaveOutcome outcome = plughost::SaveDocument(&module, &document, out.path, {});
  EXPECT_TRUE(outcome.fileKept);
  // The save puts the new block into the caller's document, so it has to be looked at before
  // DisposeDocument.
  EXPECT_NE(document.fileInfo, nullptr);
  EXPECT_EQ(plughost::HandleSize(document.fileInfo), static_cast<int32_t>(sizeof(PngFileInfo)));
  plughost::DisposeDocument(&document);
  plughost::UnloadPlugin(&module);
}

TEST(SaveSequence, ADocumentTheHostCannotHoldIsRefusedBeforeThePluginIsCalled) {
  struct Case {
    const char* what;
    int16_t mode;
    int32_t width, height, planes, rowStride;
    size_t pixels;
    const char* message;
  };
  // Each case is meant to fail on one point only, so the other values agree with each other. The
  // short rows have 11 bytes where 4 pixels of 3 planes need 12, yet the pixel count is also 11,
  // so it is the stride that gets reported and not missing pixels.
  const Case cases[] = {
      {"no pixels", ModeRGB, 2, 2, 3, 6, 0, "holds only 0 bytes"},
      {"too wide for the record", ModeGrayscale, 40000, 1, 1, 40000, 40000, "40000 x 1 pixels"},
      {"a bitmap with two planes", ModeBitmap, 8, 1, 2, 1, 1, "2 planes"},
      {"rows shorter than the width", ModeRGB, 4, 1, 3, 11, 11, "shorter than its width"},
      {"an unknown mode", 9, 1, 1, 1, 1, 1, "unknown image mode 9"},
  };
  // One module serves all the cases and its trace is never cleared, so a single call into the
  // plug-in fails the case that made it and those after it.
  plughost::PluginModule module;
  std::string error;
  ASSERT_TRUE(plughost::LoadPlugin(FAKE_PLUGIN, &module, &error)) << error;
  for (const Case& c : cases) {
    plughost::Document document;
    document.layout.mode = c.mode;
    // The depth goes with the mode, so that it is not what the host objects to; the unknown mode
    // gets 8 as well.
    document.layout.sampleDepth = c.mode == ModeBitmap ? 1 : 8;
    document.layout.width = c.width, document.layout.height = c.height;
    document.layout.planes = c.planes, document.layout.rowStride = c.rowStride;
    document.pixels.assign(c.pixels, 0);
    hosttest::OutPath out(".png");
    const SaveOutcome outcome = plughost::SaveDocument(&module, &document, out.path, {});
    EXPECT_TRUE(Mentions(outcome.hostErrors, c.message)) << c.what;
    EXPECT_TRUE(module.trace.empty()) << c.what;
    EXPECT_FALSE(out.Exists()) << c.what;
  }
  plughost::UnloadPlugin(&module);
}
