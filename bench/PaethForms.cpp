// The forms of Paeth reconstruction side by side on the same rows: the scalar loops, the SSE2 form
// and the SSE4.1 form, for pixels of 2, 3 and 4 bytes, in nanoseconds per byte, as notes of the
// report. The figures of one run are taken in interleaved rounds, so a busy moment of the machine
// falls on every form alike.
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "Bench.h"
#include "Timing.h"
#include "host/PngFormat.h"
#include "png/Cpu.h"
#include "read/Reader.h"
#include "read/UnfilterSse41.h"

namespace bench {

namespace {

// A block of rows as wide as the wide real pictures; enough rows that one pass takes well over the
// clock's resolution and the block stays in the second-level cache, as a reader's rows do.
constexpr int32_t kWidth = 1920;
constexpr int32_t kRows = 32;

using Kernel = bool (*)(uint8_t* cur, const uint8_t* prior, int32_t length, int32_t bpp);

bool Scalar(uint8_t* cur, const uint8_t* prior, int32_t length, int32_t bpp) {
  UnfilterScalar(RowFilterPaeth, cur, prior, length, bpp);
  return true;
}

bool Sse2(uint8_t* cur, const uint8_t* prior, int32_t length, int32_t bpp) {
  return UnfilterSse2(RowFilterPaeth, cur, prior, length, bpp);
}

bool Sse41(uint8_t* cur, const uint8_t* prior, int32_t length, int32_t bpp) {
  return HasSse41() && UnfilterPaethSse41(cur, prior, length, bpp);
}

}  // namespace

void RunPaethForms(const BenchConfig& config, BenchResults* results) {
  struct Form {
    const char* name;
    Kernel kernel;
  };
  const Form forms[] = {{"scalar", Scalar}, {"SSE2", Sse2}, {"SSE4.1", Sse41}};
  std::mt19937 random(5);
  for (int32_t bpp : {2, 3, 4}) {
    const int32_t length = kWidth * bpp;
    // Filtered bytes of a smooth picture: small differences around zero, as Paeth leaves them.
    std::vector<uint8_t> filtered(static_cast<size_t>(length) * (kRows + 1));
    for (auto& v : filtered) v = static_cast<uint8_t>(static_cast<int>(random() % 9) - 4);
    std::memset(filtered.data(), 0, static_cast<size_t>(length));  // the row above the first
    std::vector<uint8_t> rows(filtered.size());
    std::vector<Contender> contenders;
    for (const Form& form : forms) {
      contenders.push_back([&rows, &filtered, length, bpp, kernel = form.kernel]() {
        std::memcpy(rows.data(), filtered.data(), rows.size());
        const double start = NowSeconds();
        for (int32_t r = 1; r <= kRows; ++r) {
          uint8_t* cur = rows.data() + static_cast<size_t>(r) * length;
          if (!kernel(cur, cur - length, length, bpp)) return -1.0;
        }
        return NowSeconds() - start;
      });
    }
    std::vector<bool> failed;
    const std::vector<double> medians = InterleavedMedians(contenders, config.quick ? 21 : 101, &failed);
    const double bytes = static_cast<double>(length) * kRows;
    char line[256];
    int at = std::snprintf(line, sizeof line, "Paeth reconstruction, %d-byte pixels, ns/byte:", static_cast<int>(bpp));
    for (size_t i = 0; i < medians.size(); ++i) {
      if (medians[i] > 0) {
        at += std::snprintf(line + at, sizeof line - at, " %s %.2f", forms[i].name, medians[i] * 1e9 / bytes);
      } else {
        at += std::snprintf(line + at, sizeof line - at, " %s -", forms[i].name);
      }
    }
    std::snprintf(line + at, sizeof line - at, " (the reader takes %s)", PaethFormName(ChosenPaethForm(bpp)));
    results->notes.push_back(line);
  }
}

}  // namespace bench
