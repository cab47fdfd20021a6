// The writer's scanline filters and the adaptive choice, and the gAMA and cHRM values.
#include <gtest/gtest.h>

#include <random>

#include "read/Reader.h"
#include "write/Writer.h"
#include "TestHost.h"

using testhost::Call;

TEST(ChooseFilter, WorkedRowsAndTies) {
  struct Case {
    const char* what;
    std::vector<uint8_t> row, prior;
    int bpp;
    uint8_t chosen;
    std::vector<uint8_t> filtered;
  };
  const Case cases[] = {
      // sums None 100, Sub 40, Up 100, Average 70, Paeth 40: the tie goes to the lower type
      {"10 20 30 40", {10, 20, 30, 40}, {0, 0, 0, 0}, 1, FilterSub, {10, 10, 10, 10}},
      // sums None 156, Sub 156, Up 156, Average 56, Paeth 156
      {"200 100", {200, 100}, {0, 0}, 1, FilterAverage, {200, 0}},
      {"all zero after all zero", {0, 0, 0}, {0, 0, 0}, 1, FilterNone, {0, 0, 0}},
      {"first row never prefers Up to None", {5, 250, 7}, {0, 0, 0}, 1, FilterNone, {5, 250, 7}},
      {"one pixel: Sub leaves it, Paeth equals Up", {9, 9, 9}, {9, 9, 9}, 3, FilterUp, {0, 0, 0}},
      // 128 counts 128 and 255 counts 1: None sums 129, Sub 255, Average 193, Paeth 255
      {"128 and 255 by magnitude", {128, 255}, {0, 0}, 1, FilterNone, {128, 255}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> row = c.row;
    const uint8_t type = ChooseFilter(row.data(), c.prior.data(), static_cast<int32_t>(row.size()), c.bpp);
    EXPECT_EQ(type, c.chosen) << c.what;
    ApplyFilter(type, row.data(), c.prior.data(), static_cast<int32_t>(row.size()), c.bpp);
    EXPECT_EQ(row, c.filtered) << c.what;
  }
}

TEST(ApplyFilter, ReconstructionInvertsEveryType) {
  std::mt19937 random(11);
  for (int bpp : {1, 2, 3, 4}) {
    std::vector<uint8_t> row(64), prior(64);
    for (auto& v : row) v = static_cast<uint8_t>(random());
    for (auto& v : prior) v = static_cast<uint8_t>(random());
    for (uint8_t type = 0; type <= 4; ++type) {
      std::vector<uint8_t> out = row;
      ApplyFilter(type, out.data(), prior.data(), 64, bpp);
      Unfilter(type, out.data(), prior.data(), 64, bpp);
      EXPECT_EQ(out, row) << "type " << int(type) << " bpp " << bpp;
    }
  }
}

TEST(FilterRow, FollowsTheSaveOption) {
  struct Case {
    const char* what;
    uint8_t choice;
    uint8_t byte0, choiceAfter;
  };
  const Case cases[] = {
      {"unset writes None and becomes None", FilterUnset, FilterNone, FilterNone},
      {"fixed Up", FilterUp, FilterUp, FilterUp},
      {"adaptive picks per row", FilterAdaptive, FilterSub, FilterAdaptive},
      {"a recorded type above 4 is written as None", 9, FilterNone, 9},
  };
  for (const Case& c : cases) {
    Call call;
    call.info()->bitDepth = 8;
    call.info()->filterChoice = c.choice;
    call.g->channelCount = 1;
    call.g->compressedRowBytes = 4;
    uint8_t row[5] = {c.choice, 10, 20, 30, 40}, prior[5] = {0, 0, 0, 0, 0};
    call.g->rowBuffer = row;
    call.g->previousRow = prior;
    FilterRow(call.g);
    EXPECT_EQ(row[0], c.byte0) << c.what;
    EXPECT_EQ(call.info()->filterChoice, c.choiceAfter) << c.what;
  }
}

TEST(DisplaySettings, GammaAndChromaticityValues) {
  EXPECT_EQ(GammaValue(0x1CCCD, 0x8000), 55555);  // 1.8 with a bias of 0.5
  EXPECT_EQ(GammaValue(0x10000, 0), 150000);
  EXPECT_EQ(GammaValue(0, 0x8000), GammaValue(static_cast<int32_t>(2.2 * 65536 + 0.5), 0x8000))
      << "no display gamma: a standard 2.2 display";
  EXPECT_EQ(GammaValue(1, 0), INT32_MAX) << "saturates instead of overflowing";
  EXPECT_EQ(ChromaValue(0x500D), 31269);
  EXPECT_EQ(ChromaValue(INT32_MAX), INT32_MAX);
}
