// The save comparison: the same picture saved by the plug-in and by libpng with each filter, both
// files checked to decode to the saved pixels.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>

#include "Bench.h"
#include "InflateFloor.h"
#include "LibpngSave.h"
#include "PluginSave.h"
#include "RealPicture.h"
#include "SaveCheck.h"
#include "SaveFloor.h"
#include "TextTable.h"
#include "Timing.h"
#include "png/Buffers.h"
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

// The floor of one save: zlib-ng deflating the rows the plug-in's file holds (inflated from it,
// untimed), fed as the plug-in feeds them, a row with its filter byte a call, into an output
// buffer of the plug-in's size; and the same rows in one call, which is what handing deflate
// several rows at a time tends to. Timed right after the plug-in's saves of the same rows.
struct FloorFigures {
  double plugin = -1;                   // the plug-in's save, median seconds
  double rowPieces = -1, oneCall = -1;  // median seconds
  DeflateOutcome rowPiecesStream, oneCallStream;
  int64_t pluginBytes = -1;             // the plug-in file's image data, and its CRC
  uint32_t pluginCrc = 0;
};

bool MeasureFloor(const BenchConfig& config, const std::string& pluginFile, FloorFigures* f) {
  CompressedImage image;
  std::vector<uint8_t> rows, out;
  if (!GatherCompressedImage(pluginFile, &image) || image.interlace != 0) return false;
  if (InflateOnceZlibNg(image, &rows) != static_cast<int64_t>(image.inflatedBytes)) return false;
  f->pluginBytes = static_cast<int64_t>(image.stream.size());
  f->pluginCrc = StreamCrc(image.stream);
  // The plug-in's output buffer: four rows, or kLeastCompressedBytes when that is more.
  const uint32_t room = std::max(4 * image.rowLength, kLeastCompressedBytes);
  std::vector<bool> failed;
  const Contender rowPieces = TimeWhole([&]() {
    f->rowPiecesStream = DeflateRowsZlibNg(rows, image.rowLength, room, &out);
    return f->rowPiecesStream.bytes > 0;
  });
  const Contender oneCall = TimeWhole([&]() {
    f->oneCallStream = DeflateRowsZlibNg(rows, 0, room, &out);
    return f->oneCallStream.bytes > 0;
  });
  const std::vector<double> m = InterleavedMedians({rowPieces, oneCall}, config.saveRuns, &failed);
  f->rowPieces = m[0];
  f->oneCall = m[1];
  return !failed[0] && !failed[1];
}

// Every real picture's floors, for the summary note.
struct FloorTally {
  std::vector<double> toFloor, callTime, callSize;  // one ratio per save
  int callLarger = 0, otherBytes = 0, saves = 0;
};

double GeoMean(const std::vector<double>& v) {
  double logs = 0;
  for (double x : v) logs += std::log(x);
  return v.empty() ? -1 : std::exp(logs / static_cast<double>(v.size()));
}

std::string Spread(const std::vector<double>& v, int decimals) {
  if (v.empty()) return "n/a";
  const auto range = std::minmax_element(v.begin(), v.end());
  return Fixed(GeoMean(v), decimals) + " (" + Fixed(*range.first, decimals) + "-" + Fixed(*range.second, decimals) +
         ")";
}

// Adds one save's floor to the picture's ratios and to the tally; false when it could not be taken.
bool AddFloor(const FloorFigures& f, FloorTally* picture, FloorTally* all) {
  if (f.plugin <= 0 || f.rowPieces <= 0 || f.oneCall <= 0) return false;
  const double rowBytes = static_cast<double>(f.rowPiecesStream.bytes);
  for (FloorTally* t : {picture, all}) {
    ++t->saves;
    t->toFloor.push_back(f.plugin / f.rowPieces);
    t->callTime.push_back(f.oneCall / f.rowPieces);
    t->callSize.push_back(static_cast<double>(f.oneCallStream.bytes) / rowBytes);
    if (f.oneCallStream.bytes > f.rowPiecesStream.bytes) ++t->callLarger;
    if (f.rowPiecesStream.bytes != f.pluginBytes || f.rowPiecesStream.crc != f.pluginCrc) ++t->otherBytes;
  }
  return true;
}

// The floor's stream must be the plug-in's, byte for byte: then the floor did the plug-in's deflate
// work and nothing else.
std::string FloorNote(const std::string& what, const FloorTally& t) {
  const std::string saves = " of " + std::to_string(t.saves);
  return what + ": plug-in save / zlib-ng deflating the same rows alone, a row a call " + Spread(t.toFloor, 3) +
         (t.otherBytes == 0 ? ", the plug-in's bytes" : ", " + std::to_string(t.otherBytes) + saves +
                                                            " streams NOT the plug-in's") +
         "; the rows in one call instead: time " + Spread(t.callTime, 3) + ", size " + Spread(t.callSize, 4) + ", " +
         std::to_string(t.callLarger) + saves + " larger";
}

}  // namespace

namespace {

// One picture saved by both writers with each of `filters`, timed, both files checked to decode to
// the saved pixels; with `floors`, each save's floor too (MeasureFloor), and a note for the picture.
void SaveOne(const BenchConfig& config, plughost::PluginModule* module, const SaveImage& image,
             const std::string& name, const std::string& category, const std::vector<int>& filters,
             FloorTally* floors, BenchResults* results) {
  FloorTally pictureFloors;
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
    if (floors != nullptr && f.decodes) {
      FloorFigures floor;
      floor.plugin = f.plugin;
      if (!MeasureFloor(config, pluginPath, &floor) || !AddFloor(floor, &pictureFloors, floors))
        results->failures.push_back("save " + name + " " + FilterName(filter) + ": deflate alone failed");
    }
    std::cerr << "save  " << name << " " << FilterName(filter) << "  plug-in " << f.plugin * 1000 << " ms, libpng "
              << f.libpng * 1000 << " ms\n";
    results->saves.push_back(f);
  }
  std::remove(pluginPath.c_str());
  std::remove(libpngPath.c_str());
  if (pictureFloors.saves > 0) results->notes.push_back(FloorNote("save floor, " + name, pictureFloors));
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
    SaveOne(config, module, image, "rgb8", "", all, nullptr, results);
    std::vector<bool> failed;
    results->choices.push_back(
        {"rgb8", InterleavedMedians({[&]() { return ChoiceOnce(image); }}, config.saveRuns, &failed)[0]});
  }
  // The real pictures as the host would hold them once opened, each saved with every filter (a
  // quick run takes three).
  const std::vector<int> filters = config.quick ? std::vector<int>{1, 4, 5} : all;
  FloorTally floors;
  for (const RealPicture& p : ReadRealPictures(config.corpusDir + "/real")) {
    std::vector<uint8_t> pixels;
    SaveImage image;
    const std::string path = config.corpusDir + "/real/" + p.file;
    if (!LoadForSave(path, &pixels, &image)) {
      results->failures.push_back("save " + p.file + ": libpng cannot read it");
      continue;
    }
    SaveOne(config, module, image, p.file.substr(0, p.file.size() - 4), p.category, filters, &floors, results);
  }
  if (floors.saves > 0) results->notes.push_back(FloorNote("save floor, every real picture", floors));
}

}  // namespace bench
