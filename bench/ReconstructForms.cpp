// The forms of row reconstruction side by side on the same rows, for every filter with a chain or
// a vector form and the pixel sizes of the pictures: each level's form of one row at a time, and
// the rows side by side where a filter has them, in nanoseconds per byte, as notes of the report,
// each with the forms the reader takes on this processor. The figures of one run are taken in
// interleaved rounds, so a busy moment of the machine falls on every form alike.
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Bench.h"
#include "Timing.h"
#include "host/PngFormat.h"
#include "png/Cpu.h"
#include "read/UnfilterForms.h"

namespace bench {

namespace {

// A block of rows as wide as the wide real pictures; enough rows that one pass takes well over the
// clock's resolution and the block stays in the second-level cache, as a reader's rows do.
constexpr int32_t kWidth = 1920;
constexpr int32_t kRows = 32;

const char* const kTypeNames[] = {"None", "Sub", "Up", "Average", "Paeth"};

// Rows whose filter changes from each row to the next, in the turns of a picture filtered row by row
// with the adaptive choice: each row one at a time with its filter's form, against the form of rows
// of any filters side by side, which the reader takes for such rows.
void RunChangingFilters(const BenchConfig& config, BenchResults* results, std::mt19937& random) {
  struct Turns {
    const char* name;
    std::vector<uint8_t> types;
  };
  const Turns turns[] = {
      {"Paeth and Sub", {RowFilterPaeth, RowFilterSub}},
      {"Paeth and Up", {RowFilterPaeth, RowFilterUp}},
      {"Average and Sub", {RowFilterAverage, RowFilterSub}},
      {"all five", {RowFilterPaeth, RowFilterSub, RowFilterAverage, RowFilterUp, RowFilterNone}},
  };
  const CpuLevel top = ProcessorLevel();
  for (int32_t bpp : {1, 2, 3, 4}) {
    const UnfilterForms& taken = UnfilterFormsFor(top, bpp);
    if (taken.mixed == nullptr) continue;
    const int32_t length = kWidth * bpp;
    const size_t stride = static_cast<size_t>(length) + 1;
    for (const Turns& t : turns) {
      std::vector<uint8_t> filtered(stride * (kRows + 1));
      for (auto& v : filtered) v = static_cast<uint8_t>(static_cast<int>(random() % 9) - 4);
      std::memset(filtered.data(), 0, stride);
      for (int32_t r = 1; r <= kRows; ++r) filtered[static_cast<size_t>(r) * stride] = t.types[(r - 1) % t.types.size()];
      std::vector<uint8_t> rows(filtered.size());
      const Contender alone = [&rows, &filtered, &taken, length, stride]() {
        std::memcpy(rows.data(), filtered.data(), rows.size());
        const double start = NowSeconds();
        for (int32_t r = 1; r <= kRows; ++r) {
          uint8_t* cur = rows.data() + static_cast<size_t>(r) * stride + 1;
          const uint8_t type = cur[-1];
          if (type != RowFilterNone) taken.row[type](cur, cur - stride, length);
        }
        return NowSeconds() - start;
      };
      const Contender together = [&rows, &filtered, &taken, length, stride]() {
        std::memcpy(rows.data(), filtered.data(), rows.size());
        const double start = NowSeconds();
        taken.mixed(rows.data() + stride + 1, static_cast<int32_t>(stride), kRows, rows.data() + 1, length);
        return NowSeconds() - start;
      };
      std::vector<bool> failed;
      const std::vector<double> medians = InterleavedMedians({alone, together}, config.quick ? 21 : 101, &failed);
      const double bytes = static_cast<double>(length) * kRows;
      char line[256];
      std::snprintf(line, sizeof line,
                    "Rows of %s in turn, %d-byte pixels, ns/byte: each row's own form %.2f, %s rows side by side %.2f",
                    t.name, static_cast<int>(bpp), medians[0] * 1e9 / bytes, RowFormName(taken.mixedForm),
                    medians[1] * 1e9 / bytes);
      results->notes.push_back(line);
    }
  }
}

}  // namespace

void RunReconstructForms(const BenchConfig& config, BenchResults* results) {
  std::mt19937 random(5);
  const CpuLevel top = ProcessorLevel();
  for (uint8_t type = RowFilterSub; type <= RowFilterPaeth; ++type) {
    for (int32_t bpp : {1, 2, 3, 4}) {
      const int32_t length = kWidth * bpp;
      const size_t stride = static_cast<size_t>(length) + 1;
      // Filtered bytes of a smooth picture: small differences around zero, as the filters leave
      // them, rows with their filter byte before each as in the staging buffer.
      std::vector<uint8_t> filtered(stride * (kRows + 1));
      for (auto& v : filtered) v = static_cast<uint8_t>(static_cast<int>(random() % 9) - 4);
      std::memset(filtered.data(), 0, stride);  // the row above the first
      std::vector<uint8_t> rows(filtered.size());
      struct Form {
        std::string name;
        Contender time;
      };
      std::vector<Form> forms;
      RowForm last = FormNone;
      for (int level = CpuScalar; level <= top; ++level) {
        const UnfilterForms& f = UnfilterFormsFor(static_cast<CpuLevel>(level), bpp);
        if (f.rowForm[type] != last) {
          last = f.rowForm[type];
          const UnfilterRowFn one = f.row[type];
          forms.push_back({RowFormName(last), [&rows, &filtered, length, stride, one]() {
                             std::memcpy(rows.data(), filtered.data(), rows.size());
                             const double start = NowSeconds();
                             for (int32_t r = 1; r <= kRows; ++r) {
                               uint8_t* cur = rows.data() + static_cast<size_t>(r) * stride + 1;
                               one(cur, cur - stride, length);
                             }
                             return NowSeconds() - start;
                           }});
        }
      }
      const UnfilterForms& taken = UnfilterFormsFor(top, bpp);
      if (taken.rows[type] != nullptr) {
        const UnfilterRowsFn together = taken.rows[type];
        forms.push_back({std::string(RowFormName(taken.rowsForm[type])) + " rows side by side",
                         [&rows, &filtered, length, stride, together]() {
                           std::memcpy(rows.data(), filtered.data(), rows.size());
                           const double start = NowSeconds();
                           together(rows.data() + stride + 1, static_cast<int32_t>(stride), kRows, rows.data() + 1,
                                    length);
                           return NowSeconds() - start;
                         }});
      }
      std::vector<Contender> contenders;
      for (const Form& form : forms) contenders.push_back(form.time);
      std::vector<bool> failed;
      const std::vector<double> medians = InterleavedMedians(contenders, config.quick ? 21 : 101, &failed);
      const double bytes = static_cast<double>(length) * kRows;
      std::string line = std::string(kTypeNames[type]) + " reconstruction, " + std::to_string(bpp) +
                         "-byte pixels, ns/byte:";
      char figure[64];
      for (size_t i = 0; i < medians.size(); ++i) {
        if (medians[i] > 0) {
          std::snprintf(figure, sizeof figure, " %.2f", medians[i] * 1e9 / bytes);
        } else {
          std::snprintf(figure, sizeof figure, " -");
        }
        line += " " + forms[i].name + figure + (i + 1 < medians.size() ? "," : "");
      }
      line += std::string(" (the reader takes ") + RowFormName(taken.rowForm[type]) +
              (taken.rows[type] != nullptr ? std::string(", rows side by side ") + RowFormName(taken.rowsForm[type])
                                           : std::string()) +
              ")";
      results->notes.push_back(line);
    }
  }
  RunChangingFilters(config, results, random);
}

}  // namespace bench
