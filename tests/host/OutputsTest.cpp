// The document's outputs: PAM headers and samples for each mode, files that vanish on failure, and
// streams that go out as written and take rows again only when they are the same.
#include <gtest/gtest.h>

#include <cstring>

#include <sys/stat.h>

#include <vector>

#include "HostOutputFile.h"
#include "HostOutputs.h"
#include "HostTestFiles.h"

using plughost::ImageLayout;

namespace {

ImageLayout Layout(int16_t mode, int32_t width, int32_t planes, int32_t rowStride) {
  ImageLayout l;
  l.mode = mode;
  l.sampleDepth = mode == ModeBitmap ? 1 : 8;
  l.width = width;
  l.height = 2;
  l.planes = planes;
  l.rowStride = rowStride;
  return l;
}

}  // namespace

TEST(PamOutput, EachModeHasItsTupleType) {
  struct Case {
    int16_t mode;
    int32_t planes;
    const char* tuple;
    int depth;
    int maxval;
  };
  const Case cases[] = {{ModeBitmap, 1, "BLACKANDWHITE", 1, 1},  {ModeGrayscale, 1, "GRAYSCALE", 1, 255},
                        {ModeGrayscale, 2, "GRAYSCALE_ALPHA", 2, 255}, {ModeIndexed, 1, "RGB", 3, 255},
                        {ModeRGB, 3, "RGB", 3, 255},               {ModeRGB, 4, "RGB_ALPHA", 4, 255}};
  for (const Case& c : cases) {
    const ImageLayout l = Layout(c.mode, 3, c.planes, 16);
    const std::string expected = "P7\nWIDTH 3\nHEIGHT 2\nDEPTH " + std::to_string(c.depth) + "\nMAXVAL " +
                                 std::to_string(c.maxval) + "\nTUPLTYPE " + c.tuple + "\nENDHDR\n";
    EXPECT_EQ(plughost::PamHeader(l), expected);
    EXPECT_EQ(plughost::PamDepth(l), c.depth);
  }
}

TEST(PamOutput, SamplesAreBitsTableColoursOrThePlanesAsTheyAre) {
  FormatParams* tables = plughost::NewRecord();
  for (int i = 0; i < 256; ++i) {
    tables->redTable[i] = static_cast<uint8_t>(i);
    tables->greenTable[i] = static_cast<uint8_t>(255 - i);
    tables->blueTable[i] = static_cast<uint8_t>(i / 2);
  }
  // Bitmap: 0 is black and 1 white in both, so each pixel is its bit.
  {
    const uint8_t row[2] = {0xA1, 0x80};
    uint8_t out[10];
    plughost::PamRow(Layout(ModeBitmap, 10, 1, 2), *tables, row, out);
    const uint8_t expected[10] = {1, 0, 1, 0, 0, 0, 0, 1, 1, 0};
    EXPECT_EQ(0, std::memcmp(out, expected, 10));
  }
  {
    const uint8_t row[3] = {0, 7, 255};
    uint8_t out[9];
    plughost::PamRow(Layout(ModeIndexed, 3, 1, 3), *tables, row, out);
    const uint8_t expected[9] = {0, 255, 0, 7, 248, 3, 255, 0, 127};
    EXPECT_EQ(0, std::memcmp(out, expected, 9));
  }
  {
    const uint8_t row[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t out[8] = {};
    plughost::PamRow(Layout(ModeRGB, 2, 4, 8), *tables, row, out);
    EXPECT_EQ(0, std::memcmp(out, row, 8));
  }
  plughost::DisposeRecord(tables);
}

TEST(Outputs, TakeTheirPlaceOnlyOnCommitAndLeaveWhatWasThereAfterAbandon) {
  FormatParams* record = plughost::NewRecord();
  const ImageLayout l = Layout(ModeGrayscale, 3, 1, 4);
  const uint8_t rows[2][4] = {{1, 2, 3, 0}, {4, 5, 6, 0}};
  for (bool existing : {false, true}) {
    for (bool complete : {true, false}) {
      hosttest::OutPath raw(".raw"), pam(".pam");
      if (existing) {
        std::ofstream(raw.path) << "old rows";
        std::ofstream(pam.path) << "old picture";
      }
      auto rawSink = plughost::MakeRawOutput(raw.path);
      auto pamSink = plughost::MakePamOutput(pam.path);
      for (plughost::RowSink* sink : {rawSink.get(), pamSink.get()}) {
        ASSERT_TRUE(sink->Begin(l, *record));
        ASSERT_TRUE(sink->Row(rows[1]));
        ASSERT_TRUE(sink->Restart()) << "rows come again from the top";
        ASSERT_TRUE(sink->Row(rows[0]));
        ASSERT_TRUE(sink->Row(rows[1]));
        ASSERT_TRUE(sink->End());
      }
      // Complete, but not in place before the whole operation has succeeded.
      EXPECT_EQ(raw.Exists(), existing);
      EXPECT_EQ(pam.Exists(), existing);
      for (plughost::RowSink* sink : {rawSink.get(), pamSink.get()}) {
        if (complete) {
          ASSERT_TRUE(sink->Commit());
        } else {
          sink->Abandon();
        }
      }
      EXPECT_EQ(raw.Exists(), complete || existing);
      EXPECT_EQ(pam.Exists(), complete || existing);
      if (complete) {
        EXPECT_EQ(raw.Contents(), std::string("\1\2\3\0\4\5\6\0", 8));
        EXPECT_EQ(pam.Contents(), plughost::PamHeader(l) + std::string("\1\2\3\4\5\6", 6));
      } else if (existing) {
        EXPECT_EQ(raw.Contents(), "old rows");
        EXPECT_EQ(pam.Contents(), "old picture");
      }
    }
  }
  plughost::DisposeRecord(record);
}

TEST(Outputs, AbandoningASinkThatNeverBeganLeavesAnExistingFileAlone) {
  hosttest::OutPath path(".raw");
  { std::ofstream(path.path) << "someone else's"; }
  auto sink = plughost::MakeRawOutput(path.path);
  sink->Abandon();
  EXPECT_EQ(path.Contents(), "someone else's");
}

TEST(Outputs, AnUnwritablePathIsReported) {
  FormatParams* record = plughost::NewRecord();
  auto sink = plughost::MakeRawOutput("/nonexistent/dir/out.raw");
  EXPECT_FALSE(sink->Begin(Layout(ModeGrayscale, 3, 1, 3), *record));
  EXPECT_NE(sink->Error().find("/nonexistent/dir/out.raw"), std::string::npos) << sink->Error();
  plughost::DisposeRecord(record);
}

// A FIFO in a folder of its own, with a reader that never blocks the writer.
struct Fifo {
  std::string folder, path;
  int reader = -1;
  Fifo() {
    char name[] = "/tmp/hostfifoXXXXXX";
    if (mkdtemp(name) == nullptr) std::abort();
    folder = name;
    path = folder + "/fifo";
    if (mkfifo(path.c_str(), 0600) != 0) std::abort();
    reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  }
  std::string ReadAll() {
    std::string got;
    char chunk[65536];
    for (;;) {
      const ssize_t n = read(reader, chunk, sizeof chunk);
      if (n <= 0) break;
      got.append(chunk, static_cast<size_t>(n));
    }
    return got;
  }
  ~Fifo() {
    close(reader);
    unlink(path.c_str());
    rmdir(folder.c_str());
  }
};

// A target that is not a regular file is written as the rows come; rows sent again from the top
// must be the ones that went out, and they do not go out twice.
TEST(Outputs, ADirectOutputTakesRowsAgainOnlyWhenTheyAreTheSame) {
  FormatParams* record = plughost::NewRecord();
  const ImageLayout l = Layout(ModeGrayscale, 3, 1, 4);
  const uint8_t rows[2][4] = {{1, 2, 3, 0}, {4, 5, 6, 0}};
  const uint8_t other[4] = {9, 9, 9, 0};
  struct Case {
    const char* label;
    std::vector<const uint8_t*> again;  // the rows sent after the restart
    bool taken;                         // every one of them is taken
    bool ends;                          // End succeeds
  };
  const Case cases[] = {{"the same rows", {rows[0], rows[1]}, true, true},
                        {"another second row", {rows[0], other}, false, false},
                        {"too few rows", {rows[0]}, true, false}};
  for (const Case& c : cases) {
    Fifo fifo;
    auto sink = plughost::MakeRawOutput(fifo.path);
    ASSERT_TRUE(sink->Begin(l, *record)) << sink->Error();
    EXPECT_TRUE(sink->Direct());
    ASSERT_TRUE(sink->Row(rows[0]));
    ASSERT_TRUE(sink->Row(rows[1]));
    ASSERT_TRUE(sink->Restart());
    bool taken = true;
    for (const uint8_t* row : c.again) taken = taken && sink->Row(row);
    EXPECT_EQ(taken, c.taken) << c.label;
    const bool ended = taken && sink->End();
    EXPECT_EQ(ended, c.ends) << c.label << ": " << sink->Error();
    if (ended) {
      EXPECT_TRUE(sink->Commit()) << c.label;
      EXPECT_EQ(fifo.ReadAll(), std::string("\1\2\3\0\4\5\6\0", 8)) << c.label << ": each row went out once";
    } else {
      sink->Abandon();
      // The rows were still in the output's buffer: nothing went out, and nothing is said to have.
      EXPECT_EQ(fifo.ReadAll(), "") << c.label;
      EXPECT_EQ(sink->Incomplete(), "") << c.label;
    }
  }
  plughost::DisposeRecord(record);
}

// A restart after more than can be checked went out is refused, never sent twice.
TEST(Outputs, ADirectOutputRefusesARestartBeyondWhatItKept) {
  FormatParams* record = plughost::NewRecord();
  const int32_t width = 1000;
  ImageLayout l = Layout(ModeGrayscale, width, 1, width);
  l.height = 200;
  std::vector<uint8_t> row(static_cast<size_t>(width), 7);
  Fifo fifo;
  auto sink = plughost::MakeRawOutput(fifo.path);
  ASSERT_TRUE(sink->Begin(l, *record)) << sink->Error();
  const size_t rowsSent = plughost::kDirectReplayBytes / width + 2;
  for (size_t r = 0; r < rowsSent; ++r) ASSERT_TRUE(sink->Row(row.data()));
  ASSERT_TRUE(sink->Restart());
  bool refused = false;
  for (size_t r = 0; r < rowsSent && !refused; ++r) refused = !sink->Row(row.data());
  EXPECT_TRUE(refused);
  EXPECT_NE(sink->Error().find("more than can be checked"), std::string::npos) << sink->Error();
  sink->Abandon();
  plughost::DisposeRecord(record);
}
