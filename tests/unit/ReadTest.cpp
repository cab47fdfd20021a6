// Opening through the entry point with the host's record: progress and rectangles as the host
// sees them, the recorded save options, failures and what every outcome releases.
#include <gtest/gtest.h>

#include "PngBuilder.h"
#include "TestHost.h"

using testhost::TempFile;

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
  intptr_t slot = 0;
  int16_t result = 0;
  OpenRun run;
  auto call = [&](int16_t selector) {
    testhost::HostCall(selector, record, &slot, &result);
    return result;
  };
  call(SelReadPrepare);
  run.startResult = call(SelReadStart);
  if (run.startResult == ResultOk) {
    while (run.continueCalls < 1000) {
      ++run.continueCalls;
      run.lastResult = call(SelReadContinue);
      if (run.lastResult != ResultOk || record->pixelData == nullptr) break;
      const uint8_t* data = static_cast<const uint8_t*>(record->pixelData);
      run.pieces.push_back({record->pixelRect, std::vector<uint8_t>(data, data + 1)});
    }
  }
  run.finishResult = call(SelReadFinish);
  run.record = *record;
  if (record->fileInfoHandle != nullptr) run.info = *static_cast<PngFileInfo*>(*record->fileInfoHandle);
  testhost::DisposeDocument(record, slot);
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

void ExpectNothingHeld(const char* what) {
  const plughost::Accounting a = plughost::GetAccounting();
  EXPECT_EQ(a.buffersHeld, 0) << what;
  EXPECT_EQ(a.pointersHeld, 0) << what << ": zlib's memory";
}

}  // namespace

TEST(Open, NonInterlacedRowsArriveInOrderWithProgress) {
  OpenRun run = Open(testpng::File(testpng::Header(4, 3, 8, 0), Rows(3, 4, {4})));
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
    OpenRun run = Open(testpng::File(testpng::Header(1, 1, 8, 2, 1), Rows(1, 3, {0})));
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
    OpenRun run = Open(testpng::File(testpng::Header(8, 1, 8, 0, 1), raw));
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
  const std::vector<uint8_t> ihdr = testpng::Header(2, 5, 8, 2);
  // 1-byte IDAT chunks read like one.
  OpenRun split = Open(testpng::File(ihdr, raw, {}, 1));
  EXPECT_EQ(split.startResult, ResultOk);
  EXPECT_EQ(split.lastResult, ResultOk);
  EXPECT_EQ(split.pieces.size(), 5u);
  EXPECT_EQ(split.info.filterChoice, FilterAdaptive);

  // Two palettes: the first one fills the tables.
  OpenRun palettes = Open(testpng::File(ihdr, raw, {{"PLTE", {1, 2, 3, 4, 5, 6}}, {"PLTE", {9, 9, 9}}}));
  EXPECT_EQ(palettes.lastResult, ResultOk);
  EXPECT_EQ(palettes.record.redTable[0], 1);
  EXPECT_EQ(palettes.record.blueTable[1], 6);
  EXPECT_EQ(palettes.record.colourMode, ModeRGB) << "a palette does not change an RGB file's mode";

  // A palette of 300 entries fills 256 and the rest of the chunk is passed over; one whose length
  // is not a multiple of 3 leaves its tail unread but the walk stays on the chunk boundaries.
  std::vector<uint8_t> big(900, 7);
  OpenRun surplus = Open(testpng::File(ihdr, raw, {{"PLTE", big}, {"tEXt", {'a', 0, 'b'}}}));
  EXPECT_EQ(surplus.startResult, ResultOk);
  EXPECT_EQ(surplus.pieces.size(), 5u);
  OpenRun ragged = Open(testpng::File(ihdr, raw, {{"PLTE", {1, 2, 3, 4}}}));
  EXPECT_EQ(ragged.startResult, ResultOk);
  EXPECT_EQ(ragged.record.redTable[0], 1);
  EXPECT_EQ(ragged.record.redTable[1], 0);
}

TEST(Open, RefusalsAndFailuresReleaseEverything) {
  const std::vector<uint8_t> good = testpng::File(testpng::Header(3, 4, 8, 6), Rows(4, 12, {1}));
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    plughost::FaultPlan plan;
    int16_t start, last;
  };
  std::vector<uint8_t> cut = good;
  cut.resize(cut.size() - 30);  // inside the IDAT data, which the first fill asks for whole
  std::vector<uint8_t> cutLater = testpng::File(testpng::Header(3, 4, 8, 6), Rows(4, 12, {1}), {}, 1);
  cutLater.resize(cutLater.size() - 300);  // well inside the 1-byte IDATs, past the first one
  std::vector<uint8_t> corrupt = good;
  corrupt[8 + 25 + 8 + 2] ^= 0xFF;  // the first deflate block header byte
  std::vector<uint8_t> dictionary = testpng::File(testpng::Header(3, 4, 8, 6), {});
  {
    // a zlib stream that asks for a preset dictionary can never be inflated here
    std::vector<uint8_t> z = {0x78, 0xBB, 0, 0, 0, 1};
    dictionary = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    testpng::Chunk(dictionary, "IHDR", testpng::Header(3, 4, 8, 6));
    testpng::Chunk(dictionary, "IDAT", z);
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
       testpng::File(testpng::Header(3, 4, 8, 6), Rows(4, 12, {1}), {{"IEND", {}}}), {}, ResultCannotRead, ResultOk},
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
  const std::vector<uint8_t> png = testpng::File(testpng::Header(5, 5, 8, 0), Rows(5, 5, {0}));
  TempFile file(png);
  plughost::SetFaultPlan({});
  FormatParams* record = plughost::NewRecord();
  record->fileHandle = file.fd;
  intptr_t slot = 0;
  int16_t result = 0;
  // Continue before any read start: nothing to deliver.
  uint8_t marker = 0;
  record->pixelData = &marker;
  testhost::HostCall(SelReadContinue, record, &slot, &result);
  EXPECT_EQ(result, ResultCannotRead);
  EXPECT_EQ(record->pixelData, nullptr);
  // Two read starts without a finish between them: the first one's stream and buffers are not lost.
  testhost::HostCall(SelReadStart, record, &slot, &result);
  ASSERT_EQ(result, ResultOk);
  testhost::HostCall(SelReadContinue, record, &slot, &result);
  testhost::HostCall(SelReadStart, record, &slot, &result);
  ASSERT_EQ(result, ResultOk);
  const plughost::Accounting during = plughost::GetAccounting();
  EXPECT_EQ(during.buffersHeld, 6) << "one set of buffers, not two";
  testhost::HostCall(SelReadFinish, record, &slot, &result);
  ExpectNothingHeld("after the second read's finish");
  testhost::DisposeDocument(record, slot);
  plughost::DisposeRecord(record);
}
