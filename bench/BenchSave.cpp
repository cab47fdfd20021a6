// The save comparison: the same picture saved by the plug-in and by libpng with each filter, both
// files checked to decode to the saved pixels.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "Bench.h"
#include "LibpngSave.h"
#include "PluginSave.h"
#include "RealPicture.h"
#include "SaveCheck.h"
#include "Timing.h"
#include "write/Writer.h"

namespace bench {

namespace {

int64_t FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// Every save goes to a new file: the last run's is removed first, so that its pages are dropped
// rather than written back to the disk while the next save is timed (a file truncated and written
// again is flushed when it is closed).
void RemoveOldFile(const std::string& path) { unlink(path.c_str()); }

// One timed save by the plug-in into a new file at `path`.
double PluginSaveOnce(plughost::PluginModule* module, const SaveImage& image, const std::string& path, int filter) {
  RemoveOldFile(path);
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  const double start = NowSeconds();
  const bool ok = PluginSaveFile(module, image, fd, static_cast<uint8_t>(filter), 0).ok;
  const double elapsed = NowSeconds() - start;
  close(fd);
  return ok ? elapsed : -1;
}

// One timed save by libpng into a new file at `path`, the stream flushed inside the clock.
double LibpngSaveOnce(const SaveImage& image, const std::string& path, int filter) {
  RemoveOldFile(path);
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return -1;
  const double start = NowSeconds();
  const bool ok = LibpngSaveFile(image, file, filter);
  const double elapsed = NowSeconds() - start;
  std::fclose(file);
  return ok ? elapsed : -1;
}

// The adaptive choice alone, as the save makes it: the five sums of every row against the row
// above (zeros above the first), with the plug-in's own code. Its time beside a save with a fixed
// filter is the cost of choosing; the save with the chosen filters also differs in deflate's
// time, which depends on the bytes the filters leave and not on the choice.
double ChoiceOnce(const SaveImage& image) {
  const int32_t rowBytes = SaveRowBytes(image);
  const std::vector<uint8_t> zeros(static_cast<size_t>(rowBytes), 0);
  unsigned chosen = 0;
  const double start = NowSeconds();
  for (int32_t y = 0; y < image.height; ++y) {
    const uint8_t* row = image.pixels + static_cast<size_t>(y) * static_cast<size_t>(rowBytes);
    const uint8_t* above = y == 0 ? zeros.data() : row - rowBytes;
    chosen += ChooseFilter(row, above, rowBytes, image.planes);
  }
  const double elapsed = NowSeconds() - start;
  // The answers are used, so that the loop cannot be left out.
  return chosen <= 4u * static_cast<unsigned>(image.height) ? elapsed : -1;
}

}  // namespace

namespace {

// One picture saved by both writers with each of `filters`, timed, both files checked to decode to
// the saved pixels.
void SaveOne(const BenchConfig& config, plughost::PluginModule* module, const SaveImage& image,
             const std::string& name, const std::string& category, const std::vector<int>& filters,
             BenchResults* results) {
  RowHash expected;
  for (int32_t y = 0; y < image.height; ++y)
    HashRow(&expected, image.pixels + static_cast<size_t>(y) * static_cast<size_t>(SaveRowBytes(image)),
            static_cast<size_t>(SaveRowBytes(image)));
  const std::string pluginPath = config.outDir + "/save-plugin.png";
  const std::string libpngPath = config.outDir + "/save-libpng.png";
  for (int filter : filters) {
    SaveFigures f;
    f.image = name;
    f.category = category;
    f.filter = filter;
    f.hostBytes = int64_t{SaveRowBytes(image)} * image.height;
    std::vector<Contender> contenders = {
        [&]() { return PluginSaveOnce(module, image, pluginPath, filter); },
        [&]() { return LibpngSaveOnce(image, libpngPath, filter); },
    };
    std::vector<bool> failed;
    const std::vector<double> m = InterleavedMedians(contenders, config.saveRuns, &failed);
    f.plugin = m[0];
    f.libpng = m[1];
    if (failed[0] || failed[1]) {
      // Once more, untimed, for the plug-in's own words.
      if (failed[0]) {
        RemoveOldFile(pluginPath);
        const int fd = open(pluginPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const PluginSaveResult r = PluginSaveFile(module, image, fd, static_cast<uint8_t>(filter), 0);
        close(fd);
        f.problem = "plug-in save failed: " + r.error;
      } else {
        f.problem = "libpng save failed";
      }
    }
    std::string why;
    f.decodes = f.problem.empty();
    if (f.decodes && !DecodesTo(pluginPath, expected, &why)) {
      f.decodes = false;
      f.problem = "plug-in's file: " + why;
    }
    if (f.decodes && !DecodesTo(libpngPath, expected, &why)) {
      f.decodes = false;
      f.problem = "libpng's file: " + why;
    }
    if (!f.problem.empty())
      results->failures.push_back("save " + name + " " + FilterName(filter) + ": " + f.problem);
    f.pluginSize = FileSize(pluginPath);
    f.libpngSize = FileSize(libpngPath);
    std::cerr << "save  " << name << " " << FilterName(filter) << "  plug-in " << f.plugin * 1000 << " ms, libpng "
              << f.libpng * 1000 << " ms\n";
    results->saves.push_back(f);
  }
  std::remove(pluginPath.c_str());
  std::remove(libpngPath.c_str());
}

}  // namespace

void RunSaveBench(const BenchConfig& config, plughost::PluginModule* module, BenchResults* results) {
  int32_t width = 0, height = 0;
  LargeSize(config.quick, &width, &height);
  const std::vector<int> all = {0, 1, 2, 3, 4, 5};
  {
    PictureRecipe recipe;
    recipe.width = width;
    recipe.height = height;
    recipe.colourType = 2;
    recipe.seed = 11;
    const Picture picture = MakePicture(recipe);
    SaveImage image;
    image.mode = ModeRGB;
    image.width = width;
    image.height = height;
    image.planes = 3;
    image.colourType = 2;
    // The host holds the whole document; the save reads it from memory.
    std::vector<uint8_t> pixels(static_cast<size_t>(SaveRowBytes(image)) * static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y)
      PictureRow(picture, y, pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(SaveRowBytes(image)));
    image.pixels = pixels.data();
    SaveOne(config, module, image, "rgb8", "", all, results);
    std::vector<bool> failed;
    results->choices.push_back(
        {"rgb8", InterleavedMedians({[&]() { return ChoiceOnce(image); }}, config.saveRuns, &failed)[0]});
  }
  // The real pictures as the host would hold them once opened, each saved with every filter (a
  // quick run takes three).
  const std::vector<int> filters = config.quick ? std::vector<int>{1, 4, 5} : all;
  for (const RealPicture& p : ReadRealPictures(config.corpusDir + "/real")) {
    std::vector<uint8_t> pixels;
    SaveImage image;
    const std::string path = config.corpusDir + "/real/" + p.file;
    if (!LoadForSave(path, &pixels, &image)) {
      results->failures.push_back("save " + p.file + ": libpng cannot read it");
      continue;
    }
    SaveOne(config, module, image, p.file.substr(0, p.file.size() - 4), p.category, filters, results);
  }
}

}  // namespace bench
