// Which form of each filter the reader and the writer take on this processor for each pixel size,
// and a check of every reconstruction and filter as dispatched against the scalar forms, rows side
// by side included, for running under emulated processor models (check_kernel_paths.py).
#include <cstdio>
#include <random>
#include <vector>

#include "host/PngFormat.h"
#include "png/Cpu.h"
#include "read/Reader.h"
#include "read/UnfilterForms.h"
#include "write/Writer.h"

namespace {

const char* const kTypeNames[] = {"none", "sub", "up", "average", "paeth"};

}  // namespace

int main() {
  const CpuLevel level = ProcessorLevel();
  const int32_t sizes[] = {1, 2, 3, 4, 6, 8};
  for (int32_t bpp : sizes) {
    const UnfilterForms& forms = UnfilterFormsFor(level, bpp);
    for (int type = RowFilterSub; type <= RowFilterPaeth; ++type) {
      std::printf("read %s bpp %d: %s\n", kTypeNames[type], static_cast<int>(bpp), RowFormName(forms.rowForm[type]));
      std::printf("read %s rows bpp %d: %s\n", kTypeNames[type], static_cast<int>(bpp),
                  RowFormName(forms.rowsForm[type]));
    }
    std::printf("read mixed rows bpp %d: %s\n", static_cast<int>(bpp), RowFormName(forms.mixedForm));
  }
  for (int32_t bpp = 1; bpp <= 4; ++bpp) {
    const FilterForms& forms = FilterFormsAt(FilterFormsIndex(level, bpp));
    std::printf("write choice bpp %d: %s\n", static_cast<int>(bpp), RowFormName(forms.chooseForm));
    for (int type = RowFilterSub; type <= RowFilterPaeth; ++type)
      std::printf("write %s bpp %d: %s\n", kTypeNames[type], static_cast<int>(bpp), RowFormName(forms.applyForm[type]));
  }

  std::mt19937 random(3);
  int mismatches = 0;
  auto mismatch = [&](const char* what, int type, int32_t bpp, int32_t width) {
    if (++mismatches <= 10)
      std::printf("MISMATCH %s filter %d bpp %d width %d\n", what, type, static_cast<int>(bpp), static_cast<int>(width));
  };
  for (int32_t bpp : sizes) {
    const UnfilterForms& forms = UnfilterFormsFor(level, bpp);
    for (int32_t width = 1; width <= 80; width += (width < 40 ? 1 : 7)) {
      const int32_t length = width * bpp;
      // Three rows one after the other, as they stand in the staging buffer, and the row above them.
      constexpr int kRows = 3;
      const size_t stride = static_cast<size_t>(length) + 1;
      std::vector<uint8_t> filtered(stride * kRows), prior(static_cast<size_t>(length));
      for (auto& v : filtered) v = static_cast<uint8_t>(random());
      // Rows above that are flat in places, so that the predictor's ties come up too.
      for (auto& v : prior) v = (random() & 3) ? static_cast<uint8_t>(random()) : 0;
      for (uint8_t type = RowFilterSub; type <= RowFilterPaeth; ++type) {
        std::vector<uint8_t> expected = filtered;
        const uint8_t* above = prior.data();
        for (int r = 0; r < kRows; ++r) {
          UnfilterScalar(type, expected.data() + r * stride + 1, above, length, bpp);
          above = expected.data() + r * stride + 1;
        }
        std::vector<uint8_t> one = filtered;
        Unfilter(type, one.data() + 1, prior.data(), length, bpp);
        if (!std::equal(one.begin() + 1, one.begin() + 1 + length, expected.begin() + 1)) mismatch("row", type, bpp, width);
        if (forms.rows[type] != nullptr) {
          std::vector<uint8_t> together = filtered;
          forms.rows[type](together.data() + 1, static_cast<int32_t>(stride), kRows, prior.data(), length);
          if (together != expected) mismatch("rows", type, bpp, width);
        }
      }
      // Rows of changing filters side by side: each of the three rows with the filter its turn gives.
      if (forms.mixed != nullptr) {
        for (int turn = 0; turn < RowFilterTypes; ++turn) {
          std::vector<uint8_t> expected = filtered, together = filtered;
          const uint8_t* above = prior.data();
          for (int r = 0; r < kRows; ++r) {
            const uint8_t type = static_cast<uint8_t>((turn + 2 * r) % RowFilterTypes);
            expected[r * stride] = together[r * stride] = type;
            UnfilterScalar(type, expected.data() + r * stride + 1, above, length, bpp);
            above = expected.data() + r * stride + 1;
          }
          forms.mixed(together.data() + 1, static_cast<int32_t>(stride), kRows, prior.data(), length);
          if (together != expected) mismatch("mixed rows", turn, bpp, width);
        }
      }
    }
  }
  for (int32_t bpp = 1; bpp <= 4; ++bpp) {
    for (int32_t length = 1; length <= 80; ++length) {
      std::vector<uint8_t> row(static_cast<size_t>(length)), prior(static_cast<size_t>(length));
      for (auto& v : row) v = static_cast<uint8_t>(random());
      for (auto& v : prior) v = (random() & 3) ? static_cast<uint8_t>(random()) : 0;
      if (ChooseFilter(row.data(), prior.data(), length, bpp) != ChooseFilterScalar(row.data(), prior.data(), length, bpp))
        mismatch("choice", 5, bpp, length);
      for (uint8_t type = RowFilterSub; type <= RowFilterPaeth; ++type) {
        std::vector<uint8_t> expected = row, actual = row;
        ApplyFilterScalar(type, expected.data(), prior.data(), length, bpp);
        ApplyFilter(type, actual.data(), prior.data(), length, bpp);
        if (actual != expected) mismatch("filter", type, bpp, length);
      }
    }
  }
  std::printf("%s\n", mismatches == 0 ? "every form matches the scalar forms" : "forms differ");
  return mismatches == 0 ? 0 : 1;
}
