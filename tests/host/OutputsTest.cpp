// The document's outputs: PAM headers and samples for each mode, files that vanish on failure, and
// streams that go out as written and take rows again only when they are the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include <sys/stat.h>

#include <vector>

#include "HostCanvas.h"
#include "HostOutputFile.h"
#include "HostOutputs.h"
#include "HostRecord.h"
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

// Pieces placed into the files by position make the same files as the rows of a canvas painted
// with the same pieces: every mode, pieces of some planes only (whose other bytes are read back),
// bitmap pixels that share bytes with others, a row sent in order before the pieces, and rows the
// pieces never reach (zeros in both).
TEST(Outputs, PiecesPlacedByPositionMakeTheFilesThatACanvasMakes) {
  FormatParams* record = plughost::NewRecord();
  for (int i = 0; i < 256; ++i) {
    record->redTable[i] = static_cast<uint8_t>(i * 3);
    record->greenTable[i] = static_cast<uint8_t>(255 - i);
    record->blueTable[i] = static_cast<uint8_t>(i / 3);
  }
  struct Case {
    int16_t mode;
    int32_t planes;
    int32_t rowStride;
  };
  const Case cases[] = {{ModeBitmap, 1, 4},    {ModeGrayscale, 1, 21}, {ModeGrayscale, 2, 45},
                        {ModeIndexed, 1, 24}, {ModeRGB, 3, 63},       {ModeRGB, 4, 90}};
  for (const Case& c : cases) {
    ImageLayout l = Layout(c.mode, 21, c.planes, c.rowStride);
    l.height = 7;
    std::vector<uint8_t> source(4096);
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 31 + 7);
    std::vector<plughost::Piece> pieces;
    unsigned state = static_cast<unsigned>(c.mode * 10 + c.planes);
    auto next = [&state](int below) {
      state = state * 1103515245u + 12345u;
      return static_cast<int>((state >> 8) % static_cast<unsigned>(below));
    };
    for (int i = 0; i < 40; ++i) {
      plughost::Piece p;
      p.top = next(l.height - 1) + 1;  // row 0 is sent in order first
      p.bottom = p.top + 1 + next(std::min(2, l.height - p.top));
      p.left = next(l.width);
      p.right = p.left + 1 + next(l.width - p.left);
      p.firstPlane = next(l.planes);
      p.lastPlane = p.firstPlane + next(l.planes - p.firstPlane);
      p.pixelStride = p.lastPlane - p.firstPlane + 1;
      p.rowStride = c.mode == ModeBitmap ? 4 : (p.right - p.left) * p.pixelStride;
      p.planeStride = 1;
      p.data = source.data() + next(64);
      ASSERT_EQ(plughost::CheckPiece(l, p), "");
      pieces.push_back(p);
    }
    // Every sample the random pieces left out, one plane of one pixel a piece: the picture is then
    // complete, as every open that keeps its outputs is, and the pieces of some planes keep their
    // neighbours' samples only if those were read back.
    {
      std::vector<bool> painted(static_cast<size_t>(l.width * l.height * l.planes), false);
      for (int c0 = 0; c0 < l.width * l.planes; ++c0) painted[static_cast<size_t>(c0)] = true;  // row 0
      for (const plughost::Piece& p : pieces)
        for (int r = p.top; r < p.bottom; ++r)
          for (int col = p.left; col < p.right; ++col)
            for (int plane = p.firstPlane; plane <= p.lastPlane; ++plane)
              painted[static_cast<size_t>((r * l.width + col) * l.planes + plane)] = true;
      for (int r = 0; r < l.height; ++r)
        for (int col = 0; col < l.width; ++col)
          for (int plane = 0; plane < l.planes; ++plane) {
            if (painted[static_cast<size_t>((r * l.width + col) * l.planes + plane)]) continue;
            plughost::Piece p;
            p.top = r, p.bottom = r + 1, p.left = col, p.right = col + 1, p.firstPlane = plane, p.lastPlane = plane;
            p.pixelStride = 1, p.rowStride = 1, p.planeStride = 1, p.data = source.data() + (r * 7 + col) % 64;
            pieces.push_back(p);
          }
    }
    // The first row as a read in row order sends it: the document row, zeros after its samples.
    std::vector<uint8_t> first(static_cast<size_t>(l.rowStride), 0);
    for (int64_t i = 0; i < plughost::MinimumRowBytes(l); ++i) first[static_cast<size_t>(i)] = static_cast<uint8_t>(200 + i);

    // The rows of a canvas painted with the pieces, the first row sent before them.
    plughost::Canvas canvas;
    ASSERT_TRUE(plughost::MakeCanvas(l, &canvas));
    plughost::Piece top;
    top.bottom = 1, top.right = l.width, top.lastPlane = l.planes - 1, top.pixelStride = l.planes;
    top.rowStride = l.rowStride, top.planeStride = 1, top.data = first.data();
    ASSERT_TRUE(plughost::PaintPiece(&canvas, top));
    for (const plughost::Piece& p : pieces) ASSERT_TRUE(plughost::PaintPiece(&canvas, p));
    // Every output: raw rows, PAM, and the PPM, PGM and PBM a name asks for.
    auto make = [](const std::string& path, int kind) {
      switch (kind) {
        case 0: return plughost::MakeRawOutput(path);
        case 1: return plughost::MakePamOutput(path);
        case 2: return plughost::MakeNetpbmOutput(path, plughost::NetpbmFormat::Ppm);
        case 3: return plughost::MakeNetpbmOutput(path, plughost::NetpbmFormat::Pgm);
        default: return plughost::MakeNetpbmOutput(path, plughost::NetpbmFormat::Pbm);
      }
    };
    for (int kind = 0; kind < 5; ++kind) {
      hosttest::OutPath rows(".out"), placed(".out");
      auto inOrder = make(rows.path, kind);
      ASSERT_TRUE(inOrder->Begin(l, *record));
      for (int32_t r = 0; r < l.height; ++r) ASSERT_TRUE(inOrder->Row(plughost::CanvasRow(canvas, r)));
      ASSERT_TRUE(inOrder->End());
      ASSERT_TRUE(inOrder->Commit());
      // The same pieces placed.
      auto byPlace = make(placed.path, kind);
      ASSERT_TRUE(byPlace->Begin(l, *record));
      ASSERT_TRUE(byPlace->Row(first.data()));
      // A colour picture as grey or black and white needs a pixel's colour planes together.
      const bool placeable = !(c.mode == ModeRGB && kind >= 3);
      ASSERT_EQ(byPlace->Placeable(), placeable) << "mode " << c.mode << ", output " << kind;
      if (!placeable) {
        byPlace->Abandon();
        continue;
      }
      ASSERT_TRUE(byPlace->BeginPlacing()) << byPlace->Error();
      for (const plughost::Piece& p : pieces) ASSERT_TRUE(byPlace->Place(p)) << byPlace->Error();
      ASSERT_TRUE(byPlace->End());
      ASSERT_TRUE(byPlace->Commit());
      EXPECT_EQ(placed.Contents(), rows.Contents()) << "mode " << c.mode << ", " << c.planes << " planes, output "
                                                    << kind;
    }
  }
  plughost::DisposeRecord(record);
}

TEST(Outputs, AStreamCannotTakePiecesByPlace) {
  FormatParams* record = plughost::NewRecord();
  const ImageLayout l = Layout(ModeGrayscale, 3, 1, 4);
  auto sink = plughost::MakeRawOutput("/dev/null");
  ASSERT_TRUE(sink->Begin(l, *record));
  EXPECT_FALSE(sink->Placeable()) << "a device gets its rows in order, from a canvas";
  sink->Abandon();
  plughost::DisposeRecord(record);
}
