// The writer's scanline filters and the adaptive choice, and the gAMA and cHRM values.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "host/PngFormat.h"
#include "png/Cpu.h"
#include "read/Reader.h"
#include "testing/TestHost.h"
#include "write/Writer.h"

using harness::Call;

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

// Every form of the writer's table that this processor runs against the scalar forms, on every
// pixel size the writer makes and on lengths around and between whole blocks, where the first pixel
// and the bytes after the last block are.
TEST(FilterForms, EachMatchesTheScalarFilters) {
  if (ProcessorLevel() == CpuScalar) GTEST_SKIP() << "only the scalar forms run on this CPU";
  struct Rows {
    const char* what;
    std::vector<uint8_t> values;  // drawn from these; empty means any byte
    uint32_t seed;
  };
  const Rows kinds[] = {
      {"random bytes", {}, 1},
      {"random bytes, another seed", {}, 2},
      // around the magnitude's turn at 128 and the byte's wrap, where ties are frequent
      {"extremes 0 127 128 255", {0, 127, 128, 255}, 3},
      {"near values", {100, 101, 102, 103}, 4},
  };
  std::vector<int32_t> lengths;
  for (int32_t n = 1; n <= 70; ++n) lengths.push_back(n);
  for (int32_t n : {255, 256, 257, 12000, 12003}) lengths.push_back(n);
  bool chosen[5] = {false, false, false, false, false};
  int vectorForms = 0;
  for (int level = CpuSse2; level <= ProcessorLevel(); ++level) {
    for (const Rows& kind : kinds) {
      std::mt19937 random(kind.seed);
      auto draw = [&]() {
        return kind.values.empty() ? static_cast<uint8_t>(random()) : kind.values[random() % kind.values.size()];
      };
      for (int32_t bpp = 1; bpp <= 4; ++bpp) {
        const FilterForms& forms = FilterFormsAt(FilterFormsIndex(static_cast<CpuLevel>(level), bpp));
        if (forms.chooseForm != FormScalar) ++vectorForms;
        for (int32_t length : lengths) {
          // Exact sizes, so that the sanitizer build sees any read or write beyond the row.
          std::vector<uint8_t> row(static_cast<size_t>(length)), prior(static_cast<size_t>(length));
          for (auto& v : row) v = draw();
          for (auto& v : prior) v = draw();
          const std::string where = std::string(kind.what) + ", level " + std::to_string(level) + ", bpp " +
                                    std::to_string(bpp) + ", length " + std::to_string(length);
          const uint8_t choice = forms.choose(row.data(), prior.data(), length, bpp);
          EXPECT_EQ(choice, ChooseFilterScalar(row.data(), prior.data(), length, bpp)) << where;
          if (choice <= FilterPaeth) chosen[choice] = true;
          EXPECT_EQ(ChooseFilter(row.data(), prior.data(), length, bpp),
                    ChooseFilterScalar(row.data(), prior.data(), length, bpp))
              << where;
          for (uint8_t type = FilterSub; type <= FilterPaeth; ++type) {
            std::vector<uint8_t> vector = row, scalar = row, dispatched = row;
            forms.apply[type](vector.data(), prior.data(), length, bpp);
            ApplyFilterScalar(type, scalar.data(), prior.data(), length, bpp);
            ApplyFilter(type, dispatched.data(), prior.data(), length, bpp);
            EXPECT_EQ(vector, scalar) << where << ", type " << int(type) << ", " << RowFormName(forms.applyForm[type]);
            EXPECT_EQ(dispatched, scalar) << where << ", type " << int(type) << ", as dispatched";
          }
        }
      }
    }
  }
  EXPECT_GT(vectorForms, 0) << "a processor with SSE2 has vector forms of the filters";
  // Otherwise the comparisons of the choice above would prove little.
  for (int type = 0; type < 5; ++type) EXPECT_TRUE(chosen[type]) << "no row chose type " << type;
}

// The forms a save takes: settled at write start from the table, one per pixel size and processor.
TEST(FilterForms, WriteStartTakesTheFormsOfThePixelSize) {
  for (int32_t channels = 1; channels <= 4; ++channels) {
    Call call;
    call.info()->bitDepth = 8;
    call.info()->filterChoice = FilterPaeth;
    call.g->channelCount = static_cast<int16_t>(channels);
    SettleRowFilter(call.g);
    EXPECT_EQ(call.g->rowForms, FilterFormsIndex(ProcessorLevel(), channels)) << channels << " channels";
    const FilterForms& forms = FilterFormsAt(call.g->rowForms);
    const RowForm expected = ProcessorLevel() == CpuScalar ? FormScalar : FormSse2;
    EXPECT_EQ(forms.chooseForm, expected) << channels << " channels";
    for (uint8_t type = FilterSub; type <= FilterPaeth; ++type) EXPECT_EQ(forms.applyForm[type], expected);
  }
}

TEST(FilterRow, FollowsTheChoiceSettledAtWriteStart) {
  struct Case {
    const char* what;
    uint8_t choice;
    uint8_t byte0, choiceAfter;
  };
  const Case cases[] = {
      {"unset writes None and becomes None", FilterUnset, FilterNone, FilterNone},
      {"fixed None", FilterNone, FilterNone, FilterNone},
      {"fixed Up", FilterUp, FilterUp, FilterUp},
      {"adaptive picks per row", FilterAdaptive, FilterSub, FilterAdaptive},
      {"a recorded type above 4 is written as None and becomes None", 9, FilterNone, FilterNone},
  };
  for (const Case& c : cases) {
    Call call;
    call.info()->bitDepth = 8;
    call.info()->filterChoice = c.choice;
    call.g->channelCount = 1;
    call.g->compressedRowBytes = 4;
    SettleRowFilter(call.g);
    EXPECT_EQ(call.info()->filterChoice, c.choiceAfter) << c.what;
    // The byte in front of the row is whatever the last row left there: the filter step writes it.
    uint8_t row[5] = {0xEE, 10, 20, 30, 40}, prior[5] = {0, 0, 0, 0, 0};
    call.g->rowBuffer = row;
    call.g->previousRow = prior;
    FilterRow(call.g);
    EXPECT_EQ(row[0], c.byte0) << c.what;
    // Settled once: a later change of the document's choice does not reach the rows of this save.
    call.info()->filterChoice = FilterPaeth;
    const uint8_t again[5] = {0xEE, 10, 20, 30, 40};
    std::memcpy(row, again, sizeof row);
    FilterRow(call.g);
    EXPECT_EQ(row[0], c.byte0) << c.what << ", choice changed after start";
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

// The writer never hands the filter loop a byte that is no filter type. If it did, the sanitizer
// and fuzz builds stop right there; the shipped plug-in leaves the row unfiltered.
TEST(Invariant, AFilterByteThatIsNoTypeIsABrokenInvariant) {
  std::vector<uint8_t> row = {1, 2, 3, 4};
  const std::vector<uint8_t> prior(4, 9);
#if defined(PNG_CHECK_INVARIANTS)
  EXPECT_DEATH(ApplyFilterScalar(RowFilterTypes, row.data(), prior.data(), 4, 1), "no filter type");
#else
  ApplyFilterScalar(RowFilterTypes, row.data(), prior.data(), 4, 1);
  EXPECT_EQ(row, (std::vector<uint8_t>{1, 2, 3, 4}));
#endif
}
