// Which form of Paeth reconstruction the reader takes on this processor for each pixel size, and
// a check of every filter's reconstruction as dispatched against the scalar loops, for running
// under emulated processor models (check_kernel_paths.py).
#include <cstdio>
#include <random>
#include <vector>

#include "host/PngFormat.h"
#include "read/Reader.h"

int main() {
  const int32_t sizes[] = {1, 2, 3, 4, 6, 8};
  for (int32_t bpp : sizes) std::printf("paeth bpp %d: %s\n", static_cast<int>(bpp), PaethFormName(ChosenPaethForm(bpp)));

  std::mt19937 random(3);
  int mismatches = 0;
  for (int32_t bpp : sizes) {
    for (int32_t width = 1; width <= 80; width += (width < 40 ? 1 : 7)) {
      const size_t length = static_cast<size_t>(width) * static_cast<size_t>(bpp);
      std::vector<uint8_t> filtered(length), prior(length);
      for (auto& v : filtered) v = static_cast<uint8_t>(random());
      // Rows above that are flat in places, so that the predictor's ties come up too.
      for (size_t i = 0; i < length; ++i) prior[i] = (random() & 3) ? static_cast<uint8_t>(random()) : 0;
      for (uint8_t type = RowFilterSub; type <= RowFilterPaeth; ++type) {
        std::vector<uint8_t> expected = filtered, actual = filtered;
        UnfilterScalar(type, expected.data(), prior.data(), static_cast<int32_t>(length), bpp);
        Unfilter(type, actual.data(), prior.data(), static_cast<int32_t>(length), bpp);
        if (actual != expected) {
          if (++mismatches <= 10)
            std::printf("MISMATCH filter %d bpp %d width %d\n", static_cast<int>(type), static_cast<int>(bpp),
                        static_cast<int>(width));
        }
      }
    }
  }
  std::printf("%s\n", mismatches == 0 ? "reconstruction matches the scalar loops" : "reconstruction differs");
  return mismatches == 0 ? 0 : 1;
}
