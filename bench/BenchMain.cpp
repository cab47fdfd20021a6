// The benchmark's front: reads its options, runs the open, icon, save and memory comparisons
// and prints the report. Exits 1 when any delivered or saved image is not what libpng reads.
//
// Usage: png_bench --plugin PNGFORMAT.so --corpus DIR --out DIR [--ref64 READER] [--quick]
//                  [--runs N] [--save-runs N] [--only FILE] [--open-only] [--save-only]
//        png_bench --probe open|save ...    (the memory probe's child; see MemoryProbe.h)
//        png_bench --profile open|save ...  (the plug-in alone, for a profiler; see Profile.h)
#include <sys/stat.h>

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "Bench.h"
#include "HostProgress.h"
#include "MemoryProbe.h"
#include "Profile.h"

namespace {

bool ParseOptions(int argc, char** argv, bench::BenchConfig* config) {
  int runs = 0, saveRuns = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    std::string number;
    if (a == "--plugin") {
      if (!value(&config->pluginPath)) return false;
    } else if (a == "--corpus") {
      if (!value(&config->corpusDir)) return false;
    } else if (a == "--out") {
      if (!value(&config->outDir)) return false;
    } else if (a == "--ref64") {
      if (!value(&config->reference64)) return false;
    } else if (a == "--only") {
      if (!value(&config->only)) return false;
    } else if (a == "--runs") {
      if (!value(&number)) return false;
      runs = std::stoi(number);
    } else if (a == "--save-runs") {
      if (!value(&number)) return false;
      saveRuns = std::stoi(number);
      config->saveRuns = saveRuns;
    } else if (a == "--quick") {
      config->quick = true;
    } else if (a == "--open-only") {
      config->openOnly = true;
    } else if (a == "--save-only") {
      config->saveOnly = true;
    } else {
      std::cerr << "png_bench: unknown option " << a << "\n";
      return false;
    }
  }
  // A quick run is a fast check of the whole path, not a measurement to quote.
  // Five runs of each keep the full benchmark within ten minutes of a two-core machine.
  config->runs = runs > 0 ? runs : config->quick ? 3 : 5;
  if (config->quick && saveRuns == 0) config->saveRuns = 3;
  return !config->pluginPath.empty() && !config->corpusDir.empty() && !config->outDir.empty() &&
         config->runs > 0 && config->saveRuns > 0;
}

// A reference reader that is not there is left out, not a failure.
bool Exists(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The host's progress bar stays off the terminal: a redraw in every open would be timed as the
  // plug-in's.
  plughost::SetProgressStream(nullptr);
  if (argc > 1 && std::strcmp(argv[1], "--probe") == 0)
    return bench::RunProbe(std::vector<std::string>(argv + 2, argv + argc));
  if (argc > 1 && std::strcmp(argv[1], "--profile") == 0)
    return bench::RunProfile(std::vector<std::string>(argv + 2, argv + argc));

  // The forms of reconstruction alone, in a few seconds, without a corpus or the plug-in.
  if (argc > 1 && std::strcmp(argv[1], "--forms") == 0) {
    bench::BenchConfig forms;
    forms.quick = argc > 2 && std::strcmp(argv[2], "--quick") == 0;
    bench::BenchResults results;
    bench::RunReconstructForms(forms, &results);
    for (const std::string& note : results.notes) std::cout << note << "\n";
    return 0;
  }
  bench::BenchConfig config;
  if (!ParseOptions(argc, argv, &config)) {
    std::cerr << "usage: png_bench --plugin PNGFORMAT.so --corpus DIR --out DIR [--ref64 READER] [--quick]\n"
                 "                 [--runs N] [--save-runs N] [--only FILE] [--open-only] [--save-only]\n"
                 "       png_bench --forms [--quick]\n";
    return 2;
  }
  if (!Exists(config.reference64)) config.reference64.clear();
  mkdir(config.outDir.c_str(), 0755);

  const bench::CorpusPlan plan = bench::MakeCorpusPlan(config.quick);
  if (bench::ReadCorpusStamp(config.corpusDir) != plan.tag) {
    std::cerr << "png_bench: " << config.corpusDir << " does not hold this plan's corpus; write it with bench_corpus"
              << (config.quick ? " --quick" : "") << "\n";
    return 2;
  }
  plughost::PluginModule module;
  std::string error;
  if (!plughost::LoadPlugin(config.pluginPath, &module, &error)) {
    std::cerr << "png_bench: cannot load the plug-in: " << error << "\n";
    return 2;
  }
  bench::BenchResults results;
  const bool partial = !config.only.empty();
  if (!config.saveOnly) {
    bench::RunOpenBench(config, &module, plan, &results);
    if (!partial) bench::RunIconBench(config, &module, plan, &results);
    bench::RunReference64(config, &results);
    bench::RunCrcCost(config, &results);
    bench::RunEntryCost(config, &results);
    if (!partial) bench::RunReconstructForms(config, &results);
  }
  if (!config.openOnly && !partial) {
    bench::RunSaveBench(config, &module, &results);
    bench::RunMemoryBench(config, plan, &results);
  }
  plughost::UnloadPlugin(&module);

  int misses = 0;
  std::cout << bench::RenderReport(config, results, &misses) << std::flush;
  return results.failures.empty() ? 0 : 1;
}
