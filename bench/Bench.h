// The benchmark's run: what it was told, and the figures each part of it measured.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CorpusPlan.h"
#include "HostPlugin.h"
#include "MemoryProbe.h"
#include "RowHash.h"

namespace bench {

struct BenchConfig {
  std::string pluginPath;
  std::string corpusDir;
  std::string outDir;        // saved files go here
  std::string reference64;   // the 64-bit libpng reader, or empty where it was not built
  int runs = 5;              // repeated runs of every open; the median is reported
  int saveRuns = 5;          // the same for every save
  bool quick = false;
  std::string only;          // run only the open case of this file name (for profiling)
  bool openOnly = false, saveOnly = false;
};

// One large file's open, every reader's median time in seconds (< 0: not available).
struct OpenFigures {
  CorpusCase c;
  int64_t hostBytes = 0;
  double plugin = -1, libpng = -1, spng = -1, floor = -1, libpng64 = -1;
  double floorNg = -1;       // zlib-ng into a 64 KiB buffer
  double limitNg = -1;       // zlib-ng into the whole image in one call: the distance to the limit
  std::string category;      // a real picture's: photograph, artwork, screenshot; empty when generated
  bool pixelsMatch = false;  // the plug-in delivered what libpng did
  RowHash libpngHash;
  std::string problem;       // a reader that failed or disagreed
  int64_t bufferPeak = 0;
};

// The icons, all opened once per run: per-file median times.
struct IconFigures {
  int files = 0;
  int64_t hostBytes = 0;
  double plugin = -1, libpng = -1, spng = -1, floor = -1, floorNg = -1;
  int mismatches = 0;
  std::string problem;
};

// One save configuration: the plug-in's and libpng's medians and file sizes.
struct SaveFigures {
  std::string image;
  int filter = 0;  // 0..4 fixed, 5 adaptive
  double plugin = -1, libpng = -1;
  int64_t pluginSize = 0, libpngSize = 0;
  std::string category;  // a real picture's; empty for the generated one
  int64_t hostBytes = 0;
  bool decodes = false;  // both files decode to the saved pixels
  std::string problem;
};

// The plug-in's adaptive choice alone over the rows of a save's picture.
struct ChoiceFigures {
  std::string image;
  double seconds = -1;
};

struct MemoryRow {
  std::string operation;  // "open" or "save"
  int32_t width = 0, height = 0;
  MemoryFigures figures;
  bool decodes = true;  // for a save: the file decodes to the saved pixels
};

struct BenchResults {
  std::vector<OpenFigures> opens;
  IconFigures icons;
  std::vector<SaveFigures> saves;
  std::vector<ChoiceFigures> choices;
  std::vector<MemoryRow> memory;
  std::vector<std::string> failures;  // checks that failed: the run exits non-zero
  std::vector<std::string> notes;
};

void RunOpenBench(const BenchConfig& config, plughost::PluginModule* module, const CorpusPlan& plan,
                  BenchResults* results);
void RunIconBench(const BenchConfig& config, plughost::PluginModule* module, const CorpusPlan& plan,
                  BenchResults* results);
void RunReference64(const BenchConfig& config, BenchResults* results);
// Notes: the share of each timed open that the reader's CRC check costs.
void RunCrcCost(const BenchConfig& config, BenchResults* results);
// Notes: the cost of the stack realignment at ENTRYPOINT1 per call, and at most per timed open.
void RunEntryCost(const BenchConfig& config, BenchResults* results);
// Notes: the forms of every filter's reconstruction side by side, in nanoseconds per byte.
void RunReconstructForms(const BenchConfig& config, BenchResults* results);
void RunSaveBench(const BenchConfig& config, plughost::PluginModule* module, BenchResults* results);
void RunMemoryBench(const BenchConfig& config, const CorpusPlan& plan, BenchResults* results);
// The whole report as one text; answers the number of targets missed in *misses.
std::string RenderReport(const BenchConfig& config, const BenchResults& results, int* misses);

}  // namespace bench
