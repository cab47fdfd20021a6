// Every vector form of row reconstruction against the scalar loops, on every row width up to a few
// vector blocks and on wide rows, with rows that are random, smooth and extreme.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "host/PngFormat.h"
#include "png/Cpu.h"
#include "read/Reader.h"
#include "read/UnfilterSse41.h"

namespace {

// The bytes after a row, which no form may touch.
constexpr size_t kGuard = 16;
constexpr uint8_t kGuardByte = 0xA5;

enum class Kind { Random, Smooth, Extreme };

// One row of a picture of the kind: noise; a slow ramp with a little noise, where neighbours are
// close and the Paeth distances tie often; only 0 and 255, where the distances are at their widest.
std::vector<uint8_t> PictureRow(Kind kind, size_t length, std::mt19937& random) {
  std::vector<uint8_t> row(length);
  const int start = static_cast<int>(random() % 256);
  for (size_t i = 0; i < length; ++i) {
    switch (kind) {
      case Kind::Random: row[i] = static_cast<uint8_t>(random()); break;
      case Kind::Smooth: row[i] = static_cast<uint8_t>(start + static_cast<int>(i / 5) + static_cast<int>(random() % 3)); break;
      case Kind::Extreme: row[i] = (random() & 1) ? 255 : 0; break;
    }
  }
  return row;
}

// The forward filters, from their definition.
std::vector<uint8_t> Filtered(int type, const std::vector<uint8_t>& row, const std::vector<uint8_t>& prior, size_t bpp) {
  std::vector<uint8_t> out(row.size());
  for (size_t i = 0; i < row.size(); ++i) {
    const int a = i >= bpp ? row[i - bpp] : 0, b = prior[i], c = i >= bpp ? prior[i - bpp] : 0;
    int predictor = 0;
    if (type == RowFilterSub) predictor = a;
    if (type == RowFilterUp) predictor = b;
    if (type == RowFilterAverage) predictor = (a + b) / 2;
    if (type == RowFilterPaeth) {
      const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
      predictor = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
    }
    out[i] = static_cast<uint8_t>(row[i] - predictor);
  }
  return out;
}

struct Form {
  const char* name;
  bool available;
  // Reconstructs in place; false when the form does not take this row.
  bool (*run)(uint8_t type, uint8_t* cur, const uint8_t* prior, int32_t length, int32_t bpp);
  // Whether the form must take a row of whole pixels of this filter and pixel size.
  bool (*takes)(uint8_t type, int32_t bpp);
};

const Form kForms[] = {
    {"as dispatched", true,
     [](uint8_t type, uint8_t* cur, const uint8_t* prior, int32_t length, int32_t bpp) {
       Unfilter(type, cur, prior, length, bpp);
       return true;
     },
     [](uint8_t, int32_t) { return true; }},
    {"sse2", HasSse2(), UnfilterSse2,
     [](uint8_t type, int32_t bpp) { return type == RowFilterUp || type == RowFilterSub || bpp >= 3; }},
    {"sse4.1", HasSse41(),
     [](uint8_t type, uint8_t* cur, const uint8_t* prior, int32_t length, int32_t bpp) {
       return type == RowFilterPaeth && UnfilterPaethSse41(cur, prior, length, bpp);
     },
     [](uint8_t type, int32_t bpp) { return type == RowFilterPaeth && bpp >= 2 && bpp <= 4; }},
};

// Widths in pixels: every one up to past several vector blocks, and two of a wide picture.
std::vector<int32_t> Widths() {
  std::vector<int32_t> widths;
  for (int32_t w = 1; w <= 70; ++w) widths.push_back(w);
  widths.push_back(1920);
  widths.push_back(5120);
  return widths;
}

}  // namespace

TEST(UnfilterForms, EachMatchesTheScalarLoopsOnEveryWidth) {
  std::mt19937 random(18);
  int checked = 0;
  for (const Form& form : kForms) {
    if (!form.available) continue;
    for (int32_t bpp : {1, 2, 3, 4, 6, 8}) {
      for (int32_t width : Widths()) {
        const size_t length = static_cast<size_t>(width) * static_cast<size_t>(bpp);
        for (Kind kind : {Kind::Random, Kind::Smooth, Kind::Extreme}) {
          const std::vector<uint8_t> row = PictureRow(kind, length, random);
          const std::vector<uint8_t> prior = PictureRow(kind, length, random);
          for (uint8_t type = RowFilterSub; type <= RowFilterPaeth; ++type) {
            const std::vector<uint8_t> filtered = Filtered(type, row, prior, static_cast<size_t>(bpp));
            std::vector<uint8_t> expected = filtered;
            UnfilterScalar(type, expected.data(), prior.data(), static_cast<int32_t>(length), bpp);
            ASSERT_EQ(expected, row) << "the scalar loops themselves";

            std::vector<uint8_t> actual = filtered;
            actual.resize(length + kGuard, kGuardByte);
            const bool took = form.run(type, actual.data(), prior.data(), static_cast<int32_t>(length), bpp);
            const std::string where = std::string(form.name) + " type " + std::to_string(type) + " bpp " +
                                      std::to_string(bpp) + " width " + std::to_string(width) + " kind " +
                                      std::to_string(static_cast<int>(kind));
            EXPECT_EQ(took, form.takes(type, bpp)) << where;
            if (!took) continue;
            ++checked;
            for (size_t i = 0; i < kGuard; ++i) ASSERT_EQ(actual[length + i], kGuardByte) << where << ": wrote past the row";
            actual.resize(length);
            ASSERT_EQ(actual, expected) << where;
          }
        }
      }
    }
  }
  EXPECT_GT(checked, 0);
}
