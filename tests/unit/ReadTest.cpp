// Opening through the entry point with the host's record: progress and rectangles as the host
// sees them, the recorded save options, failures and what every outcome releases.
#include <gtest/gtest.h>

#include "HostDriver.h"
#include <functional>
#include <random>

#include "testing/OpenRules.h"
#include "testing/OpenSequence.h"
#include "testing/PngBuilder.h"
#include "testing/TestHost.h"

namespace png = harness::png;
using harness::TempFile;

namespace {

std::vector<int32_t> progress;
void HOSTCALL RecordProgress(int32_t done, int32_t total) {
  progress.push_back(done);
  progress.push_back(total);
}

struct Piece {
  PixelRect rect;
  std::vector<uint8_t> firstBytes;
};

struct OpenRun {
  int16_t startResult = 0, lastResult = 0, finishResult = 0;
  int continueCalls = 0;
  std::vector<Piece> pieces;
  std::string protocolFault;  // what the host could not take (none for a sound plug-in)
  FormatParams record{};
  PngFileInfo info{};
};

OpenRun Open(const std::vector<uint8_t>& bytes, plughost::FaultPlan plan = {}) {
  TempFile file(bytes);
  plughost::SetFaultPlan(plan);
  FormatParams* record = plughost::NewRecord();
  record->fileHandle = file.fd;
  record->ReportProgress = RecordProgress;
  progress.clear();
  // The host's side: each call's result kept, and the first byte of every piece.
  struct Host : plughost::OpenObserver {
    OpenRun* run;
    explicit Host(OpenRun* r) : run(r) {}
    void AfterCall(int16_t selector, int16_t result, FormatParams*) override {
      if (selector == SelReadStart) run->startResult = result;
      if (selector == SelReadContinue) run->lastResult = result;
      if (selector == SelReadFinish) run->finishResult = result;
    }
    bool TakePiece(const plughost::Piece& piece, int32_t, FormatParams* record) override {
      run->pieces.push_back({record->pixelRect, std::vector<uint8_t>(piece.data, piece.data + 1)});
      return true;
    }
  };
  intptr_t slot = 0;
  OpenRun run;
  Host host(&run);
  const plughost::OpenDrive drive =
      plughost::DriveOpen(plughost::PluginEntry{harness::LinkedEntry, &slot}, record, &host);
  run.continueCalls = drive.run.continueCalls;
  run.protocolFault = drive.failure.protocolFault;
  // Whatever the file, the plug-in stays within what the host can take.
  EXPECT_EQ(run.protocolFault, "");
  run.record = *record;
  if (record->fileInfoHandle != nullptr) run.info = *static_cast<PngFileInfo*>(*record->fileInfoHandle);
  harness::DisposeDocument(record, slot);
  plughost::DisposeRecord(record);
  plughost::SetFaultPlan({});
  return run;
}

// Rows of `rowBytes` data bytes, each with the given filter byte, holding counting values.
std::vector<uint8_t> Rows(int rows, int rowBytes, std::vector<uint8_t> filters) {
  std::vector<uint8_t> raw;
  for (int y = 0; y < rows; ++y) {
    raw.push_back(filters[static_cast<size_t>(y) % filters.size()]);
    for (int x = 0; x < rowBytes; ++x) raw.push_back(static_cast<uint8_t>(y * 16 + x));
  }
  return raw;
}

// The seven pass rows of a 3 x 4 8-bit gray Adam7 image (1, 1, 2, 1, 1, 3 and 3 bytes), each with
// its filter byte from `filters`, holding counting values.
std::vector<uint8_t> PassRows3x4(const std::vector<uint8_t>& filters) {
  const int bytes[7] = {1, 1, 2, 1, 1, 3, 3};
  std::vector<uint8_t> raw;
  for (int r = 0; r < 7; ++r) {
    raw.push_back(filters[static_cast<size_t>(r) % filters.size()]);
    for (int i = 0; i < bytes[r]; ++i) raw.push_back(static_cast<uint8_t>(r * 16 + i));
  }
  return raw;
}

void ExpectNothingHeld(const char* what) {
  const plughost::Accounting a = plughost::GetAccounting();
  EXPECT_EQ(a.buffersHeld, 0) << what;
  EXPECT_EQ(a.pointersHeld, 0) << what << ": zlib's memory";
}

}  // namespace

TEST(Open, NonInterlacedRowsArriveInOrderWithProgress) {
  OpenRun run = Open(png::File(png::Header(4, 3, 8, ColourGray), Rows(3, 4, {4})));
  ASSERT_EQ(run.startResult, ResultOk);
  EXPECT_EQ(run.continueCalls, 4) << "three rows, then a call that leaves pixelData null";
  ASSERT_EQ(run.pieces.size(), 3u);
  for (int16_t y = 0; y < 3; ++y) {
    const PixelRect r = run.pieces[static_cast<size_t>(y)].rect;
    EXPECT_EQ(r.top, y);
    EXPECT_EQ(r.bottom, y + 1);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right, 4);
  }
  EXPECT_EQ(progress, (std::vector<int32_t>{0, 1024, 1, 3, 2, 3, 3, 3}));
  EXPECT_EQ(run.record.pixelData, nullptr);
  EXPECT_EQ(run.info.filterChoice, FilterPaeth);
  EXPECT_EQ(run.info.interlace, 0);
  EXPECT_EQ(run.record.horizontalResolution, 0x480000);
  EXPECT_EQ(run.record.verticalResolution, 0x480000);
  ExpectNothingHeld("after a good read");
}

TEST(Open, InterlacedImagesArriveWholeAtTheEnd) {
  {
    OpenRun run = Open(png::File(png::Header(1, 1, 8, ColourRGB, 1), Rows(1, 3, {0})));
    ASSERT_EQ(run.startResult, ResultOk);
    ASSERT_EQ(run.pieces.size(), 1u) << "the one pixel is placed and handed over at once";
    EXPECT_EQ(run.pieces[0].rect.bottom, 1);
    EXPECT_EQ(run.pieces[0].rect.right, 1);
    EXPECT_EQ(progress, (std::vector<int32_t>{0, 1024})) << "no progress for the hand-over";
    EXPECT_EQ(run.continueCalls, 2);
  }
  {
    // 8 x 1: passes 0, 1, 3 and 5 hold one row each (1, 1, 2 and 4 bytes).
    std::vector<uint8_t> raw = {2, 10, 3, 20, 1, 30, 31, 0, 40, 41, 42, 43};
    OpenRun run = Open(png::File(png::Header(8, 1, 8, ColourGray, 1), raw));
    ASSERT_EQ(run.startResult, ResultOk);
    ASSERT_EQ(run.pieces.size(), 4u);
    const int16_t columns[3] = {0, 4, 2};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(run.pieces[static_cast<size_t>(i)].rect.left, columns[i]) << "one pixel, the pass's first column";
      EXPECT_EQ(run.pieces[static_cast<size_t>(i)].rect.right, columns[i] + 1);
    }
    EXPECT_EQ(run.pieces[3].rect.right, 8);
    EXPECT_EQ(progress, (std::vector<int32_t>{0, 1024, 1, 1, 2, 1, 3, 1}));
    EXPECT_EQ(run.info.filterChoice, FilterNone) << "interlaced: the last row's filter";
    EXPECT_EQ(run.info.interlace, 1);
  }
}

TEST(Open, ChunksAroundTheImageData) {
  const std::vector<uint8_t> raw = Rows(5, 6, {0, 1, 2, 3, 4});
  const std::vector<uint8_t> ihdr = png::Header(2, 5, 8, ColourRGB);
  // 1-byte IDAT chunks read like one.
  OpenRun split = Open(png::File(ihdr, raw, {}, 1));
  EXPECT_EQ(split.startResult, ResultOk);
  EXPECT_EQ(split.lastResult, ResultOk);
  EXPECT_EQ(split.pieces.size(), 5u);
  EXPECT_EQ(split.info.filterChoice, FilterAdaptive);

  // A palette fills the tables of an RGB file too.
  OpenRun palette = Open(png::File(ihdr, raw, {{"PLTE", {1, 2, 3, 4, 5, 6}}}));
  EXPECT_EQ(palette.lastResult, ResultOk);
  EXPECT_EQ(palette.record.redTable[0], 1);
  EXPECT_EQ(palette.record.blueTable[1], 6);
  EXPECT_EQ(palette.record.colourMode, ModeRGB) << "a palette does not change an RGB file's mode";

  // In an RGB file a palette of 300 entries fills 256 and the rest of the chunk is passed over; one
  // whose length is not a multiple of 3 leaves its tail unread but the walk stays on the chunk
  // boundaries.
  std::vector<uint8_t> big(900, 7);
  OpenRun surplus = Open(png::File(ihdr, raw, {{"PLTE", big}, {"tEXt", {'a', 0, 'b'}}}));
  EXPECT_EQ(surplus.startResult, ResultOk);
  EXPECT_EQ(surplus.pieces.size(), 5u);
  OpenRun ragged = Open(png::File(ihdr, raw, {{"PLTE", {1, 2, 3, 4}}}));
  EXPECT_EQ(ragged.startResult, ResultOk);
  EXPECT_EQ(ragged.record.redTable[0], 1);
  EXPECT_EQ(ragged.record.redTable[1], 0);
}

TEST(Open, RefusalsAndFailuresReleaseEverything) {
  const std::vector<uint8_t> good = png::File(png::Header(3, 4, 8, ColourRGBAlpha), Rows(4, 12, {1}));
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    plughost::FaultPlan plan;
    int16_t start, last;
  };
  std::vector<uint8_t> cut = good;
  cut.resize(cut.size() - 30);  // inside the IDAT data, which the first fill asks for whole
  std::vector<uint8_t> cutLater = png::File(png::Header(3, 4, 8, ColourRGBAlpha), Rows(4, 12, {1}), {}, 1);
  cutLater.resize(cutLater.size() - 300);  // well inside the 1-byte IDATs, past the first one
  std::vector<uint8_t> corrupt = good;
  corrupt[8 + 25 + 8 + 2] ^= 0xFF;  // the first deflate block header byte
  std::vector<uint8_t> dictionary = png::File(png::Header(3, 4, 8, ColourRGBAlpha), {});
  {
    // a zlib stream that asks for a preset dictionary can never be inflated here
    std::vector<uint8_t> z = {0x78, 0xBB, 0, 0, 0, 1};
    dictionary = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    png::Chunk(dictionary, "IHDR", png::Header(3, 4, 8, ColourRGBAlpha));
    png::Chunk(dictionary, "IDAT", z);
  }
  plughost::FaultPlan firstBuffer, secondBuffer, zlibMemory, firstRead;
  firstBuffer.bufferAlloc = 1;
  secondBuffer.bufferAlloc = 2;
  zlibMemory.pointerAlloc = 1;
  firstRead.read = 1;
  const Case cases[] = {
      {"good", good, {}, ResultOk, ResultOk},
      {"image buffer refused: the host's code", good, firstBuffer, -108, ResultOk},
      {"row buffer refused", good, secondBuffer, ResultCannotRead, ResultOk},
      {"zlib cannot get memory", good, zlibMemory, ResultCannotRead, ResultOk},
      {"the first FSRead fails", good, firstRead, ResultCannotRead, ResultOk},
      {"image data cut short", cut, {}, ResultCannotRead, ResultOk},
      {"image data cut short after the first fill", cutLater, {}, ResultOk, ResultCannotRead},
      {"corrupt deflate data", corrupt, {}, ResultOk, ResultCannotRead},
      {"preset dictionary", dictionary, {}, ResultOk, ResultCannotRead},
      {"IEND before the first IDAT, image data after it",
       png::File(png::Header(3, 4, 8, ColourRGBAlpha), Rows(4, 12, {1}), {{"IEND", {}}}), {}, ResultCannotRead,
       ResultOk},
  };
  for (const Case& c : cases) {
    OpenRun run = Open(c.bytes, c.plan);
    EXPECT_EQ(run.startResult, c.start) << c.what;
    if (c.start == ResultOk) {
      EXPECT_EQ(run.lastResult, c.last) << c.what;
      EXPECT_LT(run.continueCalls, 10) << c.what;
    }
    EXPECT_EQ(run.record.pixelData, nullptr) << c.what;
    ExpectNothingHeld(c.what);
    EXPECT_TRUE(plughost::HeldBlockReport().empty()) << c.what;
  }
}

TEST(Open, AHostThatSkipsStepsGetsAClearCodeAndLosesNothing) {
  const std::vector<uint8_t> png = png::File(png::Header(5, 5, 8, ColourGray), Rows(5, 5, {0}));
  TempFile file(png);
  plughost::SetFaultPlan({});
  FormatParams* record = plughost::NewRecord();
  record->fileHandle = file.fd;
  intptr_t slot = 0;
  int16_t result = 0;
  // Continue before any read start: nothing to deliver.
  uint8_t marker = 0;
  record->pixelData = &marker;
  harness::HostCall(SelReadContinue, record, &slot, &result);
  EXPECT_EQ(result, ResultCannotRead);
  EXPECT_EQ(record->pixelData, nullptr);
  // Two read starts without a finish between them: the first one's stream and buffers are not lost.
  harness::HostCall(SelReadStart, record, &slot, &result);
  ASSERT_EQ(result, ResultOk);
  harness::HostCall(SelReadContinue, record, &slot, &result);
  harness::HostCall(SelReadStart, record, &slot, &result);
  ASSERT_EQ(result, ResultOk);
  const plughost::Accounting during = plughost::GetAccounting();
  // The image row, five row buffers and the staging buffer.
  EXPECT_EQ(during.buffersHeld, 7) << "one set of buffers, not two";
  harness::HostCall(SelReadFinish, record, &slot, &result);
  ExpectNothingHeld("after the second read's finish");
  // A read start that fails at its first fill, after obtaining the buffers, and a host that asks
  // for rows all the same; then a continue after a failed continue.
  plughost::FaultPlan firstRead;
  firstRead.read = 1;
  plughost::SetFaultPlan(firstRead);
  harness::HostCall(SelReadStart, record, &slot, &result);
  EXPECT_EQ(result, ResultCannotRead);
  plughost::SetFaultPlan({});
  for (int call = 0; call < 2; ++call) {
    record->pixelData = &marker;
    harness::HostCall(SelReadContinue, record, &slot, &result);
    EXPECT_EQ(result, ResultCannotRead) << "continue " << call << " after a failed start";
    EXPECT_EQ(record->pixelData, nullptr);
  }
  harness::HostCall(SelReadFinish, record, &slot, &result);
  ExpectNothingHeld("after a failed start's finish");
  harness::DisposeDocument(record, slot);
  plughost::DisposeRecord(record);
}

// The fixture of the fault: an 8x8 gray Adam7 file whose pixel (y, x) is 16y + x + 1. Each piece
// is read while it is the host's (before the next call): the calls that ended a pass used to hand
// over a buffer the pass change had cleared. A bitmap image gets the same check, bit by bit.
TEST(Open, EveryAdam7PieceHoldsThePixelItsRectangleNames) {
  struct Case {
    const char* what;
    uint8_t depth;
    uint8_t (*pixel)(int y, int x);
  };
  const Case cases[] = {
      {"gray 8-bit", 8, [](int y, int x) { return static_cast<uint8_t>(16 * y + x + 1); }},
      {"gray 1-bit", 1, [](int y, int x) { return static_cast<uint8_t>(((y * 3 + x * 5) % 7) < 3 ? 1 : 0); }},
  };
  const int starts[7][2] = {{0, 0}, {0, 4}, {4, 0}, {0, 2}, {2, 0}, {0, 1}, {1, 0}};  // row, column
  const int steps[7][2] = {{8, 8}, {8, 8}, {8, 4}, {4, 4}, {4, 2}, {2, 2}, {2, 1}};
  for (const Case& c : cases) {
    std::vector<uint8_t> raw;
    for (int p = 0; p < 7; ++p)
      for (int y = starts[p][0]; y < 8; y += steps[p][0]) {
        raw.push_back(0);
        std::vector<uint8_t> row;
        int n = 0;
        for (int x = starts[p][1]; x < 8; x += steps[p][1], ++n) {
          if (c.depth == 8) {
            row.push_back(c.pixel(y, x));
          } else {
            if (n % 8 == 0) row.push_back(0);
            row.back() = static_cast<uint8_t>(row.back() | c.pixel(y, x) << (7 - n % 8));
          }
        }
        raw.insert(raw.end(), row.begin(), row.end());
      }
    OpenRun run = Open(png::File(png::Header(8, 8, c.depth, ColourGray, 1), raw));
    ASSERT_EQ(run.startResult, ResultOk) << c.what;
    ASSERT_EQ(run.lastResult, ResultOk) << c.what;
    ASSERT_EQ(run.pieces.size(), 15u) << c.what << ": 14 pixels, then the image";
    for (size_t i = 0; i + 1 < run.pieces.size(); ++i) {
      const Piece& p = run.pieces[i];
      const uint8_t want = c.pixel(p.rect.top, p.rect.left);
      const uint8_t got = c.depth == 8 ? p.firstBytes[0] : static_cast<uint8_t>(p.firstBytes[0] >> 7);
      EXPECT_EQ(got, want) << c.what << ": piece " << i + 1 << " at (" << p.rect.top << ", " << p.rect.left << ")";
    }
  }
}

// A chunk damaged in storage: its CRC no longer matches. IHDR and PLTE are refused by read start,
// an IDAT by the continue call that reaches its end, the one in which the last row ends by the call
// that ends the image (which then hands over nothing more). Ancillary chunks, and chunks after the
// image data, are not checked.
TEST(Open, AChunkWhoseCrcDiffersIsRefusedByTheCallThatFindsIt) {
  const std::vector<uint8_t> palette = {10, 20, 30, 40, 50, 60};
  const std::vector<uint8_t> raw = Rows(4, 3, {0, 1, 2, 4});
  const std::vector<uint8_t> plain =
      png::File(png::Header(3, 4, 8, ColourIndexed), raw, {{"tEXt", {'a', 0, 'b'}}, {"PLTE", palette}});
  // One byte an IDAT: the first row needs more than the first chunk holds.
  const std::vector<uint8_t> split = png::File(png::Header(3, 4, 8, ColourIndexed), raw, {{"PLTE", palette}}, 1);
  const std::vector<uint8_t> adam7 =
      png::File(png::Header(3, 4, 8, ColourIndexed, 1), PassRows3x4({0}), {{"tEXt", {'a', 0, 'b'}}, {"PLTE", palette}});
  // Offsets of the CRCs: each chunk is 12 bytes beside its data.
  auto crcOf = [](const std::vector<uint8_t>& f, const char* type, int nth) {
    size_t at = 8;
    for (;;) {
      const uint32_t length = uint32_t{f[at]} << 24 | uint32_t{f[at + 1]} << 16 | uint32_t{f[at + 2]} << 8 | f[at + 3];
      if (std::equal(type, type + 4, f.begin() + static_cast<long>(at + 4)) && nth-- == 0) return at + 8 + length;
      at += 12 + length;
    }
  };
  auto idatCount = [](const std::vector<uint8_t>& f) {
    int n = 0;
    for (size_t at = 8; at + 8 <= f.size();) {
      const uint32_t length = uint32_t{f[at]} << 24 | uint32_t{f[at + 1]} << 16 | uint32_t{f[at + 2]} << 8 | f[at + 3];
      if (std::equal("IDAT", "IDAT" + 4, f.begin() + static_cast<long>(at + 4))) ++n;
      at += 12 + length;
    }
    return n;
  };
  ASSERT_GE(idatCount(split), 3) << "the image data spans several IDATs";
  struct Case {
    const char* what;
    const std::vector<uint8_t>& file;
    const char* chunk;
    int nth;
    int16_t start, last;
    int continueCalls;  // the call that answers `last`
  };
  const int plainCalls = 5;  // 4 rows, then the call that ends the image
  const int adam7Calls = 7;  // 7 non-empty pass rows of a 3x4 image; the last hands over the image
  const Case cases[] = {
      {"IHDR", plain, "IHDR", 0, ResultCannotRead, ResultOk, 0},
      {"PLTE", plain, "PLTE", 0, ResultCannotRead, ResultOk, 0},
      {"the first of several IDATs", split, "IDAT", 0, ResultOk, ResultCannotRead, 1},
      {"the only IDAT, in which the last row ends", plain, "IDAT", 0, ResultOk, ResultCannotRead, plainCalls},
      {"Adam7: the only IDAT", adam7, "IDAT", 0, ResultOk, ResultCannotRead, adam7Calls},
      {"tEXt, ancillary", plain, "tEXt", 0, ResultOk, ResultOk, plainCalls},
      {"IEND, after the image data", plain, "IEND", 0, ResultOk, ResultOk, plainCalls},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> damaged = c.file;
    damaged[crcOf(damaged, c.chunk, c.nth) + 3] ^= 0x01;
    OpenRun run = Open(damaged);
    EXPECT_EQ(run.startResult, c.start) << c.what;
    if (c.start != ResultOk) continue;
    EXPECT_EQ(run.lastResult, c.last) << c.what;
    EXPECT_EQ(run.continueCalls, c.continueCalls) << c.what;
    if (c.last != ResultOk) {
      EXPECT_EQ(run.pieces.size(), static_cast<size_t>(c.continueCalls - 1))
          << c.what << ": the failing call hands over nothing (for Adam7: not the whole image)";
    }
    EXPECT_EQ(run.record.pixelData, nullptr) << c.what;
    ExpectNothingHeld(c.what);
  }
}

// A read the host abandons (no read finish) before a save on the same globals: write start takes
// back what the read held, the whole-image buffer of an Adam7 open and zlib's memory among them.
TEST(Open, ASaveAfterAnAbandonedReadLeavesNothingHeld) {
  TempFile in(png::File(png::Header(16, 16, 8, ColourRGB, 1), Rows(30, 48, {0})));
  TempFile out;
  plughost::SetFaultPlan({});
  FormatParams* record = plughost::NewRecord();
  intptr_t slot = 0;
  int16_t result = 0;
  record->fileHandle = in.fd;
  harness::HostCall(SelReadStart, record, &slot, &result);
  ASSERT_EQ(result, ResultOk);
  harness::HostCall(SelReadContinue, record, &slot, &result);
  ASSERT_EQ(result, ResultOk);
  ASSERT_GT(plughost::GetAccounting().pointersHeld, 0) << "the read holds inflate memory";
  // The host now saves a small gray document with the same plug-in instead.
  record->fileHandle = out.fd;
  record->colourMode = ModeGrayscale;
  record->columnCount = 2;
  record->rowCount = 1;
  record->planeCount = 1;
  harness::HostCall(SelWriteStart, record, &slot, &result);
  ASSERT_EQ(result, ResultOk);
  EXPECT_EQ(plughost::GetAccounting().buffersHeld, 5) << "the row buffers of the save, nothing of the read";
  do harness::HostCall(SelWriteContinue, record, &slot, &result);
  while (result == ResultOk && record->pixelData != nullptr);
  harness::HostCall(SelWriteFinish, record, &slot, &result);
  EXPECT_EQ(result, ResultOk);
  ExpectNothingHeld("after the save's finish");
  harness::DisposeDocument(record, slot);
  plughost::DisposeRecord(record);
}

// Structure that no picture can be shown from is refused by the call that finds it: a critical
// chunk the reader does not know before the image data (a damaged PLTE type among them), an
// indexed image without colours or with more than 256, a header that is not 13 bytes or names
// methods PNG does not define, a second header or palette, a row whose filter byte is no filter
// type. What the reader can
// do without stays lenient: unknown ancillary chunks, a ragged palette, anything after the data.
TEST(Open, DamagedCriticalStructureIsRefusedByTheCallThatFindsIt) {
  const std::vector<uint8_t> palette = {10, 20, 30, 40, 50, 60};
  const std::vector<uint8_t> raw = Rows(4, 3, {0, 1, 2, 4});
  const std::vector<uint8_t> indexed = png::Header(3, 4, 8, ColourIndexed);
  const std::vector<uint8_t> rgb = png::Header(1, 4, 8, ColourRGB);
  // The palette's type changed in the file after its CRC was taken: the CRC no longer matches.
  auto retyped = [&](const char* type) {
    std::vector<uint8_t> f = png::File(indexed, raw, {{"PLTE", palette}});
    const size_t at = 8 + 25;  // the PLTE chunk, right after IHDR
    EXPECT_TRUE(std::equal(f.begin() + at + 4, f.begin() + at + 8, "PLTE"));
    std::copy(type, type + 4, f.begin() + static_cast<long>(at + 4));
    return f;
  };
  // A chunk placed after the image data, between the last IDAT and IEND.
  auto afterData = [&](const char* type, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> f = png::File(indexed, raw, {{"PLTE", palette}});
    std::vector<uint8_t> extra;
    png::Chunk(extra, type, data);
    f.insert(f.end() - 12, extra.begin(), extra.end());
    return f;
  };
  std::vector<uint8_t> paletteAfterData = png::File(indexed, raw);
  {
    std::vector<uint8_t> extra;
    png::Chunk(extra, "PLTE", palette);
    paletteAfterData.insert(paletteAfterData.end() - 12, extra.begin(), extra.end());
  }
  // RGB's header with bytes after its 13; the CRC the reader would take from the 4 after them.
  auto headerWith = [&](const std::vector<uint8_t>& tail) {
    std::vector<uint8_t> h = rgb;
    h.insert(h.end(), tail.begin(), tail.end());
    return h;
  };
  std::vector<uint8_t> typed = {'I', 'H', 'D', 'R'};
  typed.insert(typed.end(), rgb.begin(), rgb.end());
  std::vector<uint8_t> crcOf13;
  png::Put32(crcOf13, harness::systemzlib::Crc32(0, typed.data(), typed.size()));
  std::vector<uint8_t> crcAndText = crcOf13;
  crcAndText.insert(crcAndText.end(), {0, 0, 0, 0, 't', 'E', 'X', 't'});
  // The indexed header with other compression and filter methods.
  auto methods = [&](uint8_t compression, uint8_t filter) {
    std::vector<uint8_t> h = indexed;
    h[10] = compression;
    h[11] = filter;
    return h;
  };
  auto adam7 = [](std::vector<uint8_t> filters) {
    return png::File(png::Header(3, 4, 8, ColourGray, 1), PassRows3x4(filters));
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int16_t start, last;
    int continueCalls;  // the call that answers `last`
  };
  const int calls = 5;  // 4 rows, then the call that ends the image
  const Case cases[] = {
      {"PLTE typed PLTD, CRC made right", png::File(indexed, raw, {{"PLTD", palette}}), ResultCannotRead, 0, 0},
      {"PLTE typed PLTD, its old CRC", retyped("PLTD"), ResultCannotRead, 0, 0},
      {"PLTE typed PlTE (reserved bit)", retyped("PlTE"), ResultCannotRead, 0, 0},
      {"PLTE typed QLTE", retyped("QLTE"), ResultCannotRead, 0, 0},
      {"PLTE typed pLTE: ancillary, so no palette", retyped("pLTE"), ResultCannotRead, 0, 0},
      {"an unknown critical chunk in an RGB file", png::File(rgb, raw, {{"ABCD", {1}}}), ResultCannotRead, 0, 0},
      {"an unknown critical chunk after the palette", png::File(indexed, raw, {{"PLTE", palette}, {"QQQQ", {}}}),
       ResultCannotRead, 0, 0},
      {"an indexed image without PLTE", png::File(indexed, raw), ResultCannotRead, 0, 0},
      {"an indexed image whose PLTE comes after the data", paletteAfterData, ResultCannotRead, 0, 0},
      {"an indexed image whose PLTE holds no whole entry", png::File(indexed, raw, {{"PLTE", {1, 2}}}),
       ResultCannotRead, 0, 0},
      {"an indexed image whose PLTE is empty", png::File(indexed, raw, {{"PLTE", {}}}), ResultCannotRead, 0, 0},
      {"an IHDR of 12 bytes", png::File(std::vector<uint8_t>(rgb.begin(), rgb.end() - 1), raw), ResultCannotRead, 0, 0},
      {"an IHDR of 14 bytes", png::File(headerWith({0}), raw), ResultCannotRead, 0, 0},
      {"an IHDR of 17 bytes: its 13, then their own CRC", png::File(headerWith(crcOf13), raw), ResultCannotRead, 0, 0},
      // Read as 13 bytes and a CRC, this one would be a sound header and an empty tEXt whose CRC
      // (the header's real one) is passed over: only its length gives it away.
      {"an IHDR of 25 bytes: its 13, their CRC, an empty tEXt's header", png::File(headerWith(crcAndText), raw),
       ResultCannotRead, 0, 0},
      // What no decoder reads: methods PNG does not define, a second header or palette, more
      // colours than an index can name.
      {"IHDR compression method 1", png::File(methods(1, 0), raw, {{"PLTE", palette}}), ResultCannotRead, 0, 0},
      {"IHDR filter method 1", png::File(methods(0, 1), raw, {{"PLTE", palette}}), ResultCannotRead, 0, 0},
      {"IHDR filter method 64", png::File(methods(0, 64), raw, {{"PLTE", palette}}), ResultCannotRead, 0, 0},
      {"IHDR compression and filter methods 255", png::File(methods(255, 255), raw, {{"PLTE", palette}}), ResultCannotRead, 0, 0},
      {"a second IHDR", png::File(rgb, raw, {{"IHDR", rgb}}), ResultCannotRead, 0, 0},
      {"a second IHDR after the palette", png::File(indexed, raw, {{"PLTE", palette}, {"IHDR", indexed}}),
       ResultCannotRead, 0, 0},
      {"a second PLTE", png::File(indexed, raw, {{"PLTE", palette}, {"PLTE", palette}}), ResultCannotRead, 0, 0},
      {"a second PLTE in an RGB file", png::File(rgb, raw, {{"PLTE", palette}, {"tEXt", {'a', 0}}, {"PLTE", {1, 2, 3}}}),
       ResultCannotRead, 0, 0},
      {"a second PLTE after an empty one", png::File(indexed, raw, {{"PLTE", {}}, {"PLTE", palette}}),
       ResultCannotRead, 0, 0},
      {"an indexed image whose PLTE has 257 entries", png::File(indexed, raw, {{"PLTE", std::vector<uint8_t>(771, 1)}}),
       ResultCannotRead, 0, 0},
      // What stays lenient.
      {"an indexed image whose PLTE has 256 entries and a spare byte",
       png::File(indexed, raw, {{"PLTE", std::vector<uint8_t>(769, 1)}}), ResultOk, ResultOk, calls},
      {"an RGB image whose PLTE has 300 entries", png::File(rgb, raw, {{"PLTE", std::vector<uint8_t>(900, 1)}}),
       ResultOk, ResultOk, calls},
      {"a gray image with a PLTE", png::File(png::Header(3, 4, 8, ColourGray), raw, {{"PLTE", palette}}), ResultOk,
       ResultOk, calls},
      {"a ragged PLTE of one whole entry", png::File(indexed, raw, {{"PLTE", {1, 2, 3, 4}}}), ResultOk, ResultOk,
       calls},
      {"unknown ancillary chunks", png::File(indexed, raw, {{"abCD", {1}}, {"PLTE", palette}, {"zzzz", {}}}), ResultOk,
       ResultOk, calls},
      {"a type whose first byte is no letter", png::File(rgb, raw, {{"\x10LTE", palette}}), ResultOk, ResultOk, calls},
      {"a gray image without PLTE", png::File(png::Header(3, 4, 8, ColourGray), raw), ResultOk, ResultOk, calls},
      {"an unknown critical chunk after the data", afterData("ABCD", {1, 2}), ResultOk, ResultOk, calls},
      // Filter bytes: the row's own call fails and hands over nothing.
      {"row 0 with filter byte 9", png::File(rgb, Rows(4, 3, {9, 0})), ResultOk, ResultCannotRead, 1},
      {"row 2 with filter byte 5", png::File(rgb, Rows(4, 3, {0, 4, 5, 1})), ResultOk, ResultCannotRead, 3},
      {"the last row with filter byte 255", png::File(rgb, Rows(4, 3, {1, 1, 1, 255})), ResultOk, ResultCannotRead, 4},
      {"Adam7: the first pass row with filter byte 9", adam7({9, 0, 0, 0, 0, 0, 0}), ResultOk, ResultCannotRead, 1},
      {"Adam7: the last pass row with filter byte 6", adam7({0, 1, 2, 3, 4, 0, 6}), ResultOk, ResultCannotRead, 7},
  };
  for (const Case& c : cases) {
    OpenRun run = Open(c.bytes);
    EXPECT_EQ(run.startResult, c.start) << c.what;
    if (c.start == ResultOk) {
      EXPECT_EQ(run.lastResult, c.last) << c.what;
      EXPECT_EQ(run.continueCalls, c.continueCalls) << c.what;
      const size_t delivered = c.last == ResultOk ? 4u : static_cast<size_t>(c.continueCalls - 1);
      EXPECT_EQ(run.pieces.size(), delivered) << c.what << ": the failing call hands over nothing";
    }
    EXPECT_EQ(run.record.pixelData, nullptr) << c.what;
    ExpectNothingHeld(c.what);
  }
}

// The reader stops at the IDAT in which the last row ends. When inflate has taken that chunk's
// last byte but stopped at the end of the staging buffer (64 rows), the last row's bytes wait in
// inflate and come without more input: the next IDAT (the stream's end-of-block code and check
// value here) is never read, so a damaged CRC on it does not matter. A damaged CRC on the chunk
// that completes the rows still fails the open.
TEST(Open, TheImageDataIsReadNoFurtherThanTheIdatInWhichTheLastRowEnds) {
  struct Case {
    uint32_t width, height;
    uint8_t colourType;
  };
  const Case cases[] = {
      {1, 65, ColourGray},   // 64 rows of 2 bytes fill the staging buffer; the 65th comes after
      {3, 129, ColourGray},  // two full stagings, then one row
      {2, 64, ColourRGB},    // the last row ends exactly at the staging boundary
      {5, 10, ColourGray},   // one staging holds all
  };
  for (const Case& c : cases) {
    const int rowBytes = static_cast<int>(c.width) * (c.colourType == ColourRGB ? 3 : 1);
    const std::vector<uint8_t> raw = Rows(static_cast<int>(c.height), rowBytes, {1, 0, 2});
    const std::vector<uint8_t> z = png::Compress(raw);
    // The shortest head of the stream that gives every row: its last byte holds the last symbol.
    size_t split = 1;
    while (harness::systemzlib::InflatedBytes(z.data(), split, raw.size()) < raw.size()) ++split;
    ASSERT_LT(split, z.size()) << c.width << "x" << c.height << ": the stream's end comes after the last symbol";
    std::vector<uint8_t> head = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    png::Chunk(head, "IHDR", png::Header(c.width, c.height, 8, c.colourType));
    std::vector<uint8_t> file = head;
    png::Chunk(file, "IDAT", std::vector<uint8_t>(z.begin(), z.begin() + static_cast<long>(split)));
    const size_t firstCrc = file.size() - 4;
    png::Chunk(file, "IDAT", std::vector<uint8_t>(z.begin() + static_cast<long>(split), z.end()));
    const size_t secondCrc = file.size() - 4;
    png::Chunk(file, "IEND", {});
    const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height);

    std::vector<uint8_t> damagedAfter = file;
    damagedAfter[secondCrc] ^= 0x01;
    OpenRun after = Open(damagedAfter);
    EXPECT_EQ(after.startResult, ResultOk) << what;
    EXPECT_EQ(after.lastResult, ResultOk) << what << ": the IDAT after the last row's was read";
    EXPECT_EQ(after.pieces.size(), c.height) << what;

    std::vector<uint8_t> damagedLast = file;
    damagedLast[firstCrc] ^= 0x01;
    OpenRun last = Open(damagedLast);
    EXPECT_EQ(last.startResult, ResultOk) << what;
    EXPECT_EQ(last.lastResult, ResultCannotRead) << what << ": the IDAT of the last row is checked";
    ExpectNothingHeld(what.c_str());
  }
}

namespace {

// A sequence of the five filter types in which every three neighbouring rows take each of the 125
// mixes once (a de Bruijn sequence), then runs of Average and Paeth of every length from 1 to 9,
// so that rows reconstructed side by side meet every neighbour, and groups of every size and the
// short groups after them.
std::vector<uint8_t> EveryMixOfFilters() {
  std::vector<uint8_t> types;
  std::vector<int> a(3 * 5, 0);
  std::function<void(int, int)> db = [&](int t, int p) {
    if (t > 3) {
      if (3 % p == 0)
        for (int j = 1; j <= p; ++j) types.push_back(static_cast<uint8_t>(a[j]));
      return;
    }
    a[t] = a[t - p];
    db(t + 1, p);
    for (int j = a[t - p] + 1; j < 5; ++j) {
      a[t] = j;
      db(t + 1, t);
    }
  };
  db(1, 1);
  types.push_back(types[0]);
  types.push_back(types[1]);  // the windows that wrap around
  for (uint8_t type : {RowFilterAverage, RowFilterPaeth}) {
    for (int run = 1; run <= 9; ++run) {
      for (int i = 0; i < run; ++i) types.push_back(type);
      types.push_back(RowFilterSub);
    }
  }
  return types;
}

}  // namespace

// Random filtered rows under every mix of filter types across neighbouring rows, for every pixel
// size, narrow and wide, Adam7 included: the open gives the pixels libpng gives.
TEST(Open, RowsOfEveryMixOfFiltersReadAsTheReferenceReadsThem) {
  const std::vector<uint8_t> types = EveryMixOfFilters();
  ASSERT_EQ(types.size(), 127u + 2u * (45u + 9u));
  struct Format {
    uint8_t depth, colourType;
    int bitsPerPixel;
  };
  const Format formats[] = {
      {8, 0, 8},    // 1 byte
      {4, 0, 4},    // 1 byte per filter step, samples of 4 bits
      {8, 4, 16},   // 2 bytes
      {16, 0, 16},  // 2 bytes
      {8, 2, 24},   // 3 bytes
      {8, 6, 32},   // 4 bytes
      {16, 4, 32},  // 4 bytes
      {16, 2, 48},  // 6 bytes
      {16, 6, 64},  // 8 bytes
  };
  std::mt19937 random(2026);
  for (const Format& f : formats) {
    for (uint32_t width : {1u, 3u, 8u, 33u, 70u, 1920u}) {
      for (uint8_t interlace : {0, 1}) {
        // The rows of the image, or of its passes one after the other, each with the next type.
        std::vector<uint32_t> rowBytes;
        const uint32_t height = static_cast<uint32_t>(types.size());
        if (interlace == 0) {
          rowBytes.assign(height, (width * static_cast<uint32_t>(f.bitsPerPixel) + 7) / 8);
        } else {
          const uint32_t rowStart[7] = {0, 0, 4, 0, 2, 0, 1}, rowStep[7] = {8, 8, 8, 4, 4, 2, 2};
          const uint32_t colStart[7] = {0, 4, 0, 2, 0, 1, 0}, colStep[7] = {8, 8, 4, 4, 2, 2, 1};
          for (int p = 0; p < 7; ++p) {
            const uint32_t w = width > colStart[p] ? (width - colStart[p] + colStep[p] - 1) / colStep[p] : 0;
            const uint32_t h = height > rowStart[p] ? (height - rowStart[p] + rowStep[p] - 1) / rowStep[p] : 0;
            if (w == 0) continue;
            for (uint32_t r = 0; r < h; ++r) rowBytes.push_back((w * static_cast<uint32_t>(f.bitsPerPixel) + 7) / 8);
          }
        }
        std::vector<uint8_t> raw;
        for (size_t r = 0; r < rowBytes.size(); ++r) {
          raw.push_back(types[r % types.size()]);
          for (uint32_t i = 0; i < rowBytes[r]; ++i) raw.push_back(static_cast<uint8_t>(random()));
        }
        const std::vector<uint8_t> file = png::File(png::Header(width, height, f.depth, f.colourType, interlace), raw);
        TempFile temp(file);
        intptr_t slot = 0;
        const harness::OpenRecord record = harness::RunOpen(temp.fd, harness::OpenChoices{}, &slot);
        harness::ReleaseGlobals(&slot);
        const std::string where = "depth " + std::to_string(f.depth) + " colour type " +
                                  std::to_string(f.colourType) + " width " + std::to_string(width) +
                                  (interlace ? " adam7" : "");
        ASSERT_TRUE(harness::Succeeded(record)) << where << ": " << harness::Describe(record);
        EXPECT_EQ(harness::ReferenceMismatch(record, file.data(), file.size(), int64_t{1} << 30), "") << where;
      }
    }
  }
}
