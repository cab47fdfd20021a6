// The cost of realigning the stack at ENTRYPOINT1: the same do-nothing call (a selector the plug-in
// answers without work) through an entry that realigns and through one that does not, side by side
// in one run, and what it adds to each timed open, whose calls number its rows and a few more; as
// notes of the report.
#include <cstdio>
#include <vector>

#include "Bench.h"
#include "Timing.h"
#include "frame/Entry.h"
#include "frame/Globals.h"
#include "frame/Platform.h"

namespace bench {

namespace {

// The two doors, kept out of line so that each call is a real call.
__attribute__((noinline)) void PlainEntry(int16_t selector, FormatParams* record, intptr_t* slot, int16_t* result) {
  RunEntryPoint(selector, record, slot, result);
}

__attribute__((noinline)) REALIGNED_ENTRY void RealignedEntry(int16_t selector, FormatParams* record, intptr_t* slot,
                                                              int16_t* result) {
  RunEntryPoint(selector, record, slot, result);
}

typedef void (*Door)(int16_t, FormatParams*, intptr_t*, int16_t*);

// Nanoseconds per call, the median of `runs` runs of `calls` calls.
double PerCall(Door door, int runs, FormatParams* record, intptr_t* slot) {
  const int calls = 2000000;
  std::vector<double> samples;
  for (int run = 0; run < runs; ++run) {
    int16_t result = 0;
    const double start = NowSeconds();
    for (int i = 0; i < calls; ++i) door(SelOptionsFinish, record, slot, &result);
    samples.push_back((NowSeconds() - start) / calls * 1e9);
  }
  return Median(samples);
}

}  // namespace

void RunEntryCost(const BenchConfig& config, BenchResults* results) {
  // A globals block already made, as the host passes it back on every call after the first; the
  // selector only stores the record and the result.
  static PngGlobals globals{};
  static void* master = &globals;
  intptr_t slot = reinterpret_cast<intptr_t>(&master);
  static FormatParams record{};
  volatile Door plain = &PlainEntry, realigned = &RealignedEntry;
  const double without = PerCall(plain, config.runs, &record, &slot);
  const double with = PerCall(realigned, config.runs, &record, &slot);
  const double extra = with > without ? with - without : 0;
  char line[256];
  std::snprintf(line, sizeof line,
                "stack realignment at ENTRYPOINT1: %.2f ns a call with it, %.2f ns without (%.2f ns more)", with,
                without, extra);
  results->notes.push_back(line);
  double worst = -1;
  std::string worstCase;
  for (const OpenFigures& f : results->opens) {
    if (f.plugin <= 0) continue;
    // A plain open calls once a row and five times more; an Adam7 one once a pass row at most.
    const double calls = f.c.height * (f.c.interlaced ? 2.0 : 1.0) + 5;
    const double share = calls * extra * 1e-9 / f.plugin;
    if (share > worst) {
      worst = share;
      worstCase = f.c.name;
    }
  }
  if (worst >= 0) {
    std::snprintf(line, sizeof line, "stack realignment at ENTRYPOINT1: at most %.4f %% of a timed open (%s)",
                  worst * 100, worstCase.c_str());
    results->notes.push_back(line);
  }
}

}  // namespace bench
