// Every vector form of row reconstruction against the scalar loops, on every row width up to a few
// vector blocks and on wide rows, with rows that are random, smooth and extreme.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "host/PngFormat.h"
#include "png/Cpu.h"
#include "read/Reader.h"
#include "read/UnfilterForms.h"
#include "testing/TestHost.h"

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

// Widths in pixels: every one up to past several vector blocks, and two of a wide picture.
std::vector<int32_t> Widths() {
  std::vector<int32_t> widths;
  for (int32_t w = 1; w <= 70; ++w) widths.push_back(w);
  widths.push_back(1920);
  widths.push_back(5120);
  return widths;
}


// The levels of the table this processor runs, each with the forms it takes.
std::vector<CpuLevel> Levels() {
  std::vector<CpuLevel> levels;
  for (int level = CpuScalar; level <= ProcessorLevel(); ++level) levels.push_back(static_cast<CpuLevel>(level));
  return levels;
}

std::string Where(CpuLevel level, int type, int32_t bpp, int32_t width, Kind kind) {
  return "level " + std::to_string(level) + " type " + std::to_string(type) + " bpp " + std::to_string(bpp) +
         " width " + std::to_string(width) + " kind " + std::to_string(static_cast<int>(kind));
}

}  // namespace

TEST(UnfilterForms, EachMatchesTheScalarLoopsOnEveryWidth) {
  std::mt19937 random(18);
  int checked = 0;
  for (CpuLevel level : Levels()) {
    for (int32_t bpp : {1, 2, 3, 4, 6, 8}) {
      const UnfilterForms& forms = UnfilterFormsFor(level, bpp);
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
            const std::string where = Where(level, type, bpp, width, kind) + " " + RowFormName(forms.rowForm[type]);
            forms.row[type](actual.data(), prior.data(), static_cast<int32_t>(length));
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

// The filter types of the rows of one run, each with its own filter byte: `count` rows of `type`
// for a filter's form of rows side by side; for the form of rows of any filters, every mix of three
// neighbouring filters (the 125 triples one after the other) when `count` is 0, else `count` rows
// that change filters in turns that begin at `turn`.
std::vector<uint8_t> RunTypes(int type, int32_t count, int32_t turn) {
  std::vector<uint8_t> types;
  if (type >= 0) return std::vector<uint8_t>(static_cast<size_t>(count), static_cast<uint8_t>(type));
  if (count == 0) {
    for (int t = 0; t < 125; ++t)
      for (int d : {t / 25, t / 5 % 5, t % 5}) types.push_back(static_cast<uint8_t>(d));
    return types;
  }
  for (int32_t r = 0; r < count; ++r) types.push_back(static_cast<uint8_t>((turn + r * 3 + r / 5) % RowFilterTypes));
  return types;
}

// Rows side by side against the scalar loops run row after row: runs of 1 to 9 rows and of 17 to 32
// (groups of up to a register's rows and the short groups after them), every width, the rows as they stand in the
// staging buffer (a filter byte before each) with guard bytes after the last. The filter bytes must
// stay. Each filter's form takes rows of that filter; the form of rows of any filters takes rows of
// changing filters, and every mix of three neighbouring filters.
TEST(UnfilterForms, RowsSideBySideMatchRowAfterRow) {
  std::mt19937 random(26);
  int checked = 0;
  for (CpuLevel level : Levels()) {
    for (int32_t bpp : {1, 2, 3, 4, 6, 8}) {
      const UnfilterForms& forms = UnfilterFormsFor(level, bpp);
      // Filter types 1 to 4 for their own forms, -1 for the form of rows of any filters.
      for (int type : {int{RowFilterSub}, int{RowFilterUp}, int{RowFilterAverage}, int{RowFilterPaeth}, -1}) {
        const UnfilterRowsFn together = type >= 0 ? forms.rows[type] : forms.mixed;
        const RowForm form = type >= 0 ? forms.rowsForm[type] : forms.mixedForm;
        if (together == nullptr) {
          EXPECT_EQ(form, FormNone);
          continue;
        }
        EXPECT_TRUE(type < 0 || type == RowFilterAverage || type == RowFilterPaeth)
            << "only the chained filters go side by side";
        for (int32_t width : Widths()) {
          for (Kind kind : {Kind::Random, Kind::Smooth, Kind::Extreme}) {
            // Every run length from 1 to 9 over the widths: groups of every size and short last ones;
            // 17 to 32, for registers of sixteen rows (Average on 1-byte pixels): a whole group and a
            // short one, or two whole ones; for rows of any filters, also every mix of neighbouring
            // filters at every width.
            std::vector<int32_t> counts = {1 + (width * 3 + static_cast<int32_t>(kind)) % 9};
            if (kind == Kind::Smooth) counts.push_back(17 + width % 16);
            if (type < 0 && kind == Kind::Random) counts.push_back(0);
            for (int32_t count : counts) {
              const std::vector<uint8_t> types = RunTypes(type, count, width + static_cast<int32_t>(kind));
              const size_t rowsInRun = types.size();
              const size_t length = static_cast<size_t>(width) * static_cast<size_t>(bpp);
              const size_t stride = length + 1;
              // The picture's rows, the one above the first among them.
              std::vector<std::vector<uint8_t>> rows;
              for (size_t r = 0; r <= rowsInRun; ++r) rows.push_back(PictureRow(kind, length, random));
              std::vector<uint8_t> staged(stride * rowsInRun + kGuard, kGuardByte);
              for (size_t r = 0; r < rowsInRun; ++r) {
                staged[r * stride] = types[r];
                const std::vector<uint8_t> f = Filtered(types[r], rows[r + 1], rows[r], static_cast<size_t>(bpp));
                std::copy(f.begin(), f.end(), staged.begin() + static_cast<std::ptrdiff_t>(r * stride + 1));
              }
              together(staged.data() + 1, static_cast<int32_t>(stride), static_cast<int32_t>(rowsInRun), rows[0].data(),
                       static_cast<int32_t>(length));
              const std::string where = Where(level, type, bpp, width, kind) + " rows " + std::to_string(rowsInRun) +
                                        " " + RowFormName(form);
              ++checked;
              for (size_t i = 0; i < kGuard; ++i)
                ASSERT_EQ(staged[stride * rowsInRun + i], kGuardByte) << where << ": wrote past the rows";
              for (size_t r = 0; r < rowsInRun; ++r) {
                ASSERT_EQ(staged[r * stride], types[r]) << where << ": filter byte of row " << r;
                const std::vector<uint8_t> got(staged.begin() + static_cast<std::ptrdiff_t>(r * stride + 1),
                                               staged.begin() + static_cast<std::ptrdiff_t>(r * stride + 1 + length));
                ASSERT_EQ(got, rows[r + 1]) << where << ": row " << r << " of filter " << int(types[r]);
              }
            }
          }
        }
      }
    }
  }
  if (ProcessorLevel() != CpuScalar) {
    EXPECT_GT(checked, 0);
  }
}

// Which rows the reader reconstructs ahead, side by side, from the first row of the staging buffer
// on: a run of one filter where that filter has a form for it; lone rows of changing filters
// together where the forms have a form for those and Paeth rows make a quarter of them; otherwise
// none (the first row goes alone). Every row it answers for comes out right.
TEST(UnfilterAhead, TakesRunsAndLoneRowsAsTheFormsAllow) {
  constexpr uint8_t N = RowFilterNone, S = RowFilterSub, U = RowFilterUp, A = RowFilterAverage, P = RowFilterPaeth;
  struct Case {
    const char* what;
    std::vector<uint8_t> types;
    uint32_t withMixed, withoutMixed;  // the rows answered with a form of changing filters and without
  };
  const Case cases[] = {
      {"a run of Paeth", {P, P, P, S}, 3, 3},
      {"a run of Average", {A, A, U}, 2, 2},
      {"a run of Sub goes one row at a time", {S, S, P, S}, 0, 0},
      {"so does a run of None", {N, N, N, P}, 0, 0},
      {"lone rows with Paeth", {P, S, P, U, A, N}, 6, 0},
      {"lone rows up to the next run", {S, P, U, U, P}, 2, 0},
      {"no Paeth among the lone rows", {A, S, A, S, U}, 0, 0},
      {"Paeth less than a quarter of the lone rows", {S, U, S, A, S, P, S, U, S}, 0, 0},
      {"Paeth a quarter of the lone rows", {S, U, S, P}, 4, 0},
      {"a filter byte past Paeth ends the rows", {P, S, 7, S}, 2, 0},
      {"a filter byte past Paeth first", {9, P, S}, 0, 0},
      {"a lone row before a run", {P, S, S}, 0, 0},
  };
  std::mt19937 random(31);
  for (CpuLevel level : Levels()) {
    for (int32_t bpp : {1, 2, 3, 4, 6, 8}) {
      const UnfilterForms& forms = UnfilterFormsFor(level, bpp);
      for (const Case& c : cases) {
        const size_t length = 5 * static_cast<size_t>(bpp), stride = length + 1;
        // What the forms allow: a run needs its filter's form.
        uint32_t expected = forms.mixed != nullptr ? c.withMixed : c.withoutMixed;
        if (c.types[0] < RowFilterTypes && forms.rows[c.types[0]] == nullptr && c.types[1] == c.types[0]) expected = 0;
        std::vector<std::vector<uint8_t>> rows;
        for (size_t r = 0; r <= c.types.size(); ++r) rows.push_back(PictureRow(Kind::Random, length, random));
        std::vector<uint8_t> staged(stride * c.types.size());
        for (size_t r = 0; r < c.types.size(); ++r) {
          staged[r * stride] = c.types[r];
          const std::vector<uint8_t> f = Filtered(c.types[r], rows[r + 1], rows[r], static_cast<size_t>(bpp));
          std::copy(f.begin(), f.end(), staged.begin() + static_cast<std::ptrdiff_t>(r * stride + 1));
        }
        harness::Call call;
        call.g->rowForms = UnfilterFormsIndex(level, bpp);
        std::vector<uint8_t> previous(stride);
        std::copy(rows[0].begin(), rows[0].end(), previous.begin() + 1);
        call.g->previousRow = previous.data();
        const std::string where = std::string(c.what) + ", level " + std::to_string(level) + " bpp " + std::to_string(bpp);
        const uint32_t done = UnfilterAhead(call.g, staged.data(), static_cast<int32_t>(length),
                                            static_cast<uint32_t>(c.types.size()));
        EXPECT_EQ(done, expected) << where;
        for (uint32_t r = 0; r < done && r < c.types.size(); ++r) {
          const std::vector<uint8_t> got(staged.begin() + static_cast<std::ptrdiff_t>(r * stride + 1),
                                         staged.begin() + static_cast<std::ptrdiff_t>(r * stride + 1 + length));
          EXPECT_EQ(got, rows[r + 1]) << where << ": row " << r;
        }
      }
    }
  }
}

// The table itself: the forms of each level use no instructions above it, every filter has a form,
// and the forms the reader names are the ones this processor takes.
TEST(UnfilterForms, TableHoldsAFormOfEachFilterAtEachLevel) {
  const RowForm highest[] = {FormScalar, FormSse2, FormSse41};
  for (int level = CpuScalar; level < CpuLevels; ++level) {
    for (int32_t bpp : {1, 2, 3, 4, 6, 8}) {
      const UnfilterForms& forms = UnfilterFormsFor(static_cast<CpuLevel>(level), bpp);
      EXPECT_EQ(forms.row[RowFilterNone], nullptr);
      for (uint8_t type = RowFilterSub; type <= RowFilterPaeth; ++type) {
        EXPECT_NE(forms.row[type], nullptr) << "level " << level << " bpp " << bpp << " type " << int(type);
        EXPECT_NE(forms.rowForm[type], FormNone);
        EXPECT_LE(forms.rowForm[type], highest[level]) << "level " << level << " bpp " << bpp << " type " << int(type);
        EXPECT_LE(forms.rowsForm[type], highest[level]);
        EXPECT_EQ(forms.rows[type] == nullptr, forms.rowsForm[type] == FormNone);
      }
      EXPECT_LE(forms.mixedForm, highest[level]);
      EXPECT_EQ(forms.mixed == nullptr, forms.mixedForm == FormNone);
    }
  }
}
