// A save whose rows come from a row source, through the real plug-in: a non-interlaced save asks
// for every row once, in order, and never has the source hold the picture; an Adam7 save has a
// source that reads once in order hold it first; a row the source cannot give fails the save with
// the source's words, and no file is left.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HostDescriptors.h"
#include "HostSave.h"
#include "HostTestFiles.h"

namespace {

// Rows computed from their number, as an input read once in order would give them (or, once held
// whole, in any order). Every request is logged.
struct CountingSource : plughost::RowSource {
  plughost::ImageLayout layout;
  bool anyOrder = false, held = false;
  int holdCalls = 0;
  int32_t failAt = -1;  // the row that cannot be had, or -1
  int32_t next = 0;
  std::vector<int32_t> asked;
  std::vector<uint8_t> row;
  std::string error;

  explicit CountingSource(const plughost::ImageLayout& l) : layout(l), row(static_cast<size_t>(l.rowStride)) {}

  const uint8_t* Row(int32_t r) override {
    asked.push_back(r);
    if (r == failAt) {
      error = "the input ends at row " + std::to_string(r);
      return nullptr;
    }
    if (!AnyOrder()) {
      if (r < next - 1) {
        error = "asked for row " + std::to_string(r) + " after row " + std::to_string(next - 1);
        return nullptr;
      }
      next = r + 1;
    }
    for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(r * 31 + i * 7);
    return row.data();
  }
  bool AnyOrder() const override { return anyOrder || held; }
  bool HoldWhole() override {
    ++holdCalls;
    held = true;
    return true;
  }
  std::string Error() const override { return error; }
  bool Interrupted() const override { return false; }
};

const uint32_t kKeyInterlace = 0x50474954;  // 'PGIT'
const uint32_t kInterlaceNone = 0x5047494E, kInterlaceAdam7 = 0x50474941;

struct Saved {
  plughost::SaveOutcome outcome;
  bool fileLeft = false;
};

Saved Save(const std::shared_ptr<CountingSource>& source, uint32_t interlace) {
  Saved run;
  plughost::PluginModule module;
  std::string error;
  EXPECT_TRUE(plughost::LoadPlugin(REAL_PLUGIN, &module, &error)) << error;
  plughost::Document document;
  document.layout = source->layout;
  document.rows = source;
  hosttest::OutPath out(".png");
  plughost::SaveSettings settings;
  settings.scriptingParameters = plughost::NewDescriptor(0);
  plughost::AddEnumItem(settings.scriptingParameters, kKeyInterlace, kKeyInterlace, interlace);
  run.outcome = plughost::SaveDocument(&module, &document, out.path, settings);
  run.fileLeft = out.Exists();
  plughost::DisposeDescriptor(settings.scriptingParameters);
  plughost::DisposeDocument(&document);
  plughost::UnloadPlugin(&module);
  return run;
}

plughost::ImageLayout Rgb(int32_t width, int32_t height) {
  plughost::ImageLayout l;
  l.mode = ModeRGB;
  l.sampleDepth = 8;
  l.width = width;
  l.height = height;
  l.planes = 3;
  l.rowStride = width * 3;
  return l;
}

}  // namespace

TEST(SaveRowSource, ANonInterlacedSaveAsksForEveryRowOnceInOrder) {
  auto source = std::make_shared<CountingSource>(Rgb(9, 40));
  const Saved run = Save(source, kInterlaceNone);
  EXPECT_TRUE(plughost::SaveSucceeded(run.outcome)) << run.outcome.result << " " << run.outcome.inputError;
  EXPECT_TRUE(run.fileLeft);
  EXPECT_EQ(source->holdCalls, 0);
  std::vector<int32_t> inOrder;
  for (int32_t r = 0; r < 40; ++r) inOrder.push_back(r);
  EXPECT_EQ(source->asked, inOrder);
}

TEST(SaveRowSource, AnAdam7SaveHasASourceReadInOrderHoldThePictureFirst) {
  for (bool anyOrder : {false, true}) {
    auto source = std::make_shared<CountingSource>(Rgb(9, 20));
    source->anyOrder = anyOrder;
    const Saved run = Save(source, kInterlaceAdam7);
    EXPECT_TRUE(plughost::SaveSucceeded(run.outcome)) << anyOrder << ": " << run.outcome.inputError;
    // A source that serves any order already is not asked to hold anything.
    EXPECT_EQ(source->holdCalls, anyOrder ? 0 : 1) << anyOrder;
    EXPECT_GT(source->asked.size(), 20u) << "the seven passes go over rows more than once";
  }
}

TEST(SaveRowSource, ARowTheSourceCannotGiveFailsTheSaveInItsWords) {
  for (uint32_t interlace : {kInterlaceNone, kInterlaceAdam7}) {
    auto source = std::make_shared<CountingSource>(Rgb(5, 12));
    source->failAt = 7;
    const Saved run = Save(source, interlace);
    EXPECT_FALSE(plughost::SaveSucceeded(run.outcome));
    EXPECT_EQ(run.outcome.inputError, "the input ends at row 7");
    EXPECT_EQ(run.outcome.writeErrno, 0) << "no write failed";
    EXPECT_FALSE(run.outcome.fileKept);
    EXPECT_FALSE(run.fileLeft);
    EXPECT_TRUE(run.outcome.leaks.empty());
  }
}
