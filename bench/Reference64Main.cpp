// The 64-bit libpng reader, printed beside the 32-bit figures for reference only.
//
// Usage: png_bench_ref64 RUNS FILE...
// Built for the build machine's own 64-bit target, not the plug-in's. For every file, prints one
// line: the median seconds of RUNS reads into the host's layout, the rows' CRC-32 and byte count,
// and the path.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "LibpngOpen.h"
#include "Timing.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: png_bench_ref64 RUNS FILE...\n");
    return 2;
  }
  const int runs = std::atoi(argv[1]);
  for (int i = 2; i < argc; ++i) {
    bench::RowHash hash;
    if (!bench::LibpngOpenFile(argv[i], &hash)) {
      std::printf("-1 0 0 %s\n", argv[i]);
      continue;
    }
    std::vector<double> samples;
    for (int r = 0; r < runs; ++r) {
      const double start = bench::NowSeconds();
      bench::LibpngOpenFile(argv[i], nullptr);
      samples.push_back(bench::NowSeconds() - start);
    }
    std::printf("%.9f %lu %llu %s\n", bench::Median(samples), static_cast<unsigned long>(hash.crc),
                static_cast<unsigned long long>(hash.bytes), argv[i]);
  }
  return 0;
}
