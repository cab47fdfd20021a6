// Wall-clock timing of repeated runs, summarised by their median.
#include "Timing.h"

#include <algorithm>
#include <chrono>

namespace bench {

double NowSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Taken by value, so sorting leaves the caller's samples in their order.
double Median(std::vector<double> samples) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  const size_t n = samples.size();
  return n % 2 == 1 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
}

Contender TimeWhole(std::function<bool()> work) {
  // Null work stays a null contender, which InterleavedMedians skips; a wrapper around it would
  // throw when called.
  if (!work) return nullptr;
  return [work]() {
    const double start = NowSeconds();
    const bool ok = work();
    const double elapsed = NowSeconds() - start;
    return ok ? elapsed : -1.0;
  };
}

std::vector<double> InterleavedMedians(const std::vector<Contender>& contenders, int runs, std::vector<bool>* failed) {
  const size_t n = contenders.size();
  std::vector<std::vector<double>> samples(n);
  failed->assign(n, false);
  for (int round = 0; round < runs; ++round) {
    for (size_t k = 0; k < n; ++k) {
      // With three contenders, round 0 runs 0, 1, 2 and round 1 runs 1, 2, 0.
      const size_t i = (k + static_cast<size_t>(round)) % n;
      // A contender that has failed once is not run again, and its earlier samples go unused.
      if (!contenders[i] || (*failed)[i]) continue;
      const double elapsed = contenders[i]();
      if (elapsed < 0) {
        (*failed)[i] = true;
        continue;
      }
      samples[i].push_back(elapsed);
    }
  }
  // Stays -1 for null and failed contenders; with runs at 0 the others get Median's 0 instead.
  std::vector<double> medians(n, -1);
  for (size_t i = 0; i < n; ++i)
    if (contenders[i] && !(*failed)[i]) medians[i] = Median(samples[i]);
  return medians;
}

}  // namespace bench
