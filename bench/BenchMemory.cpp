// The memory ladder: a non-interlaced open, a save and an Adam7 save of the same width at growing
// heights, each measured in a fresh child process.
#include <cstdio>
#include <iostream>

#include "Bench.h"
#include "Picture.h"
#include "SaveCheck.h"

namespace bench {

namespace {

// The fingerprint of the picture the save probe writes: the same synthetic content, row by row.
RowHash PictureHash(int32_t width, int32_t height) {
  PictureRecipe recipe;
  recipe.width = width;
  recipe.height = height;
  recipe.colourType = 2;
  recipe.seed = 77;
  const Picture picture = MakePicture(recipe);
  std::vector<uint8_t> row(static_cast<size_t>(PngRowBytes(2, 8, width)));
  RowHash hash;
  for (int32_t y = 0; y < height; ++y) {
    PictureRow(picture, y, row.data());
    HashRow(&hash, row.data(), row.size());
  }
  return hash;
}

}  // namespace

void RunMemoryBench(const BenchConfig& config, const CorpusPlan& plan, BenchResults* results) {
  for (const CorpusCase& c : plan.cases) {
    if (c.kind != CaseKind::Memory) continue;
    MemoryRow open;
    open.operation = "open";
    open.width = c.width;
    open.height = c.height;
    open.figures = ProbeOpen(config.pluginPath, config.corpusDir + "/" + c.name);
    if (!open.figures.ok) results->failures.push_back("memory open " + c.name + ": " + open.figures.error);
    results->memory.push_back(open);
  }
  for (const bool interlace : {false, true}) {
    for (const CorpusCase& c : plan.cases) {
      if (c.kind != CaseKind::Memory) continue;
      MemoryRow save;
      save.operation = interlace ? "save adam7" : "save";
      save.width = c.width;
      save.height = c.height;
      const std::string path =
          config.outDir + "/memory-save-" + std::to_string(c.width) + "x" + std::to_string(c.height) + ".png";
      save.figures = ProbeSave(config.pluginPath, c.width, c.height, path, interlace);
      std::string why;
      if (!save.figures.ok) {
        results->failures.push_back("memory " + save.operation + " " + std::to_string(c.height) +
                                    " rows: " + save.figures.error);
      } else if (!DecodesTo(path, PictureHash(c.width, c.height), &why)) {
        save.decodes = false;
        results->failures.push_back("memory " + save.operation + " " + std::to_string(c.height) + " rows: " + why);
      }
      std::remove(path.c_str());
      results->memory.push_back(save);
    }
  }
  std::cerr << "memory: " << results->memory.size() << " probes\n";
}

}  // namespace bench
