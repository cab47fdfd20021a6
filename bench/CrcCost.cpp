// The cost of the reader's CRC check: the plug-in's own crc32 (zlib-ng's) over the bytes it covers
// (the type and data of IHDR, PLTE and every IDAT) of each timed open's file, beside the plug-in's
// own open time, as notes of the report.
#include "png/Compression.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "Bench.h"
#include "Timing.h"

namespace bench {

namespace {

uint32_t Be32(const std::vector<uint8_t>& f, size_t at) {
  return uint32_t{f[at]} << 24 | uint32_t{f[at + 1]} << 16 | uint32_t{f[at + 2]} << 8 | f[at + 3];
}

// The checked chunks' type-and-data spans of a file, as (offset, length).
std::vector<std::pair<size_t, size_t>> CheckedSpans(const std::vector<uint8_t>& f) {
  std::vector<std::pair<size_t, size_t>> spans;
  for (size_t at = 8; at + 12 <= f.size();) {
    const size_t length = Be32(f, at);
    if (length > f.size() - at - 12) break;
    const uint32_t type = Be32(f, at + 4);
    if (type == 0x49484452 || type == 0x504C5445 || type == 0x49444154) spans.push_back({at + 4, length + 4});
    at += 12 + length;
  }
  return spans;
}

}  // namespace

void RunCrcCost(const BenchConfig& config, BenchResults* results) {
  double worst = -1;
  std::string worstCase;
  for (const OpenFigures& f : results->opens) {
    if (f.plugin <= 0) continue;
    std::ifstream in(config.corpusDir + "/" + f.c.name, std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto spans = CheckedSpans(file);
    size_t bytes = 0;
    for (const auto& s : spans) bytes += s.second;
    volatile uint32_t sink = 0;
    std::vector<double> samples;
    for (int run = 0; run < config.runs; ++run) {
      const double start = NowSeconds();
      for (const auto& s : spans) sink = zng_crc32(0, file.data() + s.first, static_cast<uint32_t>(s.second));
      samples.push_back(NowSeconds() - start);
    }
    (void)sink;
    const double seconds = Median(samples);
    const double share = seconds / f.plugin;
    char line[256];
    std::snprintf(line, sizeof line, "CRC check, %s: crc32 over %zu bytes takes %.3f ms, %.1f %% of the plug-in's %.2f ms open",
                  f.c.name.c_str(), bytes, seconds * 1e3, share * 100, f.plugin * 1e3);
    results->notes.push_back(line);
    if (share > worst) {
      worst = share;
      worstCase = f.c.name;
    }
  }
  if (worst >= 0) {
    char line[160];
    std::snprintf(line, sizeof line, "CRC check: at most %.1f %% of an open's time (%s)", worst * 100, worstCase.c_str());
    results->notes.push_back(line);
  }
}

}  // namespace bench
